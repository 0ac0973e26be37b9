// What a game thread would still run into after the plug-in's unload. Code
// is the game's when it lies in the image; memory outside any loaded module
// is the game process's own (the plug-in's blocks live there and stay), so
// a jump found there is followed; a loaded module is not the game's, and
// neither is memory that cannot be read.
#include <algorithm>
#include <cstring>

#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "text.h"
#include "world.h"

namespace standin_game {
namespace {

constexpr int MAX_JUMPS = 8;

// The target of the jump at `code`, when the bytes there are one: FF 25
// (through an 8-byte address), E9 (32-bit distance) or EB (8-bit distance).
std::optional<std::uint64_t> jump_target(std::uint64_t code, const std::uint8_t* bytes, std::size_t n) {
    if (n >= 6 && bytes[0] == 0xFF && bytes[1] == 0x25) {
        std::int32_t distance = 0;
        std::memcpy(&distance, bytes + 2, 4);
        return checked_load<std::uint64_t>(code + 6 + static_cast<std::int64_t>(distance)).value_or(0);
    }
    if (n >= 5 && bytes[0] == 0xE9) {
        std::int32_t distance = 0;
        std::memcpy(&distance, bytes + 1, 4);
        return code + 5 + static_cast<std::int64_t>(distance);
    }
    if (n >= 2 && bytes[0] == 0xEB) return code + 2 + static_cast<std::int8_t>(bytes[1]);
    return std::nullopt;
}

std::string module_text(std::uint64_t address) {
    const auto module = platform::module_of_address(reinterpret_cast<const void*>(address));
    if (!module) return {};
    const std::string name = utf16_to_utf8(platform::module_file_name(*module, 1024));
    return "into the module " + (name.empty() ? std::string("(unnamed)") : name) + " at " + hex(address);
}

// Where a game thread that enters `address` ends up, when that is not the
// game's memory: the text of the finding, or none.
std::optional<std::string> leads_outside(std::uint64_t address) {
    for (int jump = 0; jump <= MAX_JUMPS; ++jump) {
        if (address == 0) return "to address 0";
        if (in_game_image(address)) return std::nullopt;
        if (std::string module = module_text(address); !module.empty()) return module;
        std::uint8_t bytes[16] = {};
        const std::size_t n = platform::read_memory(address, bytes, sizeof bytes);
        if (n == 0) return "to " + hex(address) + ", which cannot be read";
        const auto target = jump_target(address, bytes, n);
        if (!target) return std::nullopt; // code of the game process's own memory
        if (*target == address) return "to a jump to itself at " + hex(address);
        address = *target;
    }
    return "through more than " + std::to_string(MAX_JUMPS) + " jumps";
}

// Every station object the game made, with its emitter.
std::vector<std::pair<std::uint64_t, bool>> stations_with_emitters(World& w) {
    std::vector<std::pair<std::uint64_t, bool>> objects;
    std::lock_guard guard(w.mutex);
    for (const StationRecord& s : w.stations)
        if (s.emitter_constructed) objects.emplace_back(s.object, s.game_owned);
    return objects;
}

} // namespace

std::vector<std::string> check_unload() {
    World* w = world();
    if (w == nullptr) return {};
    std::vector<std::string> findings;
    const std::vector<std::uint64_t> list = radio_list();
    for (const auto& [object, game_owned] : stations_with_emitters(*w)) {
        const bool listed = std::find(list.begin(), list.end(), object) != list.end();
        const std::string station = std::string(game_owned ? "the game's station " : "station ") + hex(object) +
                                    (listed ? " (on the radio list)" : " (off the radio list)");
        const auto table = peek_game<std::uint64_t>(object + station_field::EMITTER + emitter_field::VTABLE);
        if (!table) {
            findings.push_back("the emitter table address of " + station + " cannot be read");
            continue;
        }
        if (!in_game_image(*table) && !module_text(*table).empty()) {
            findings.push_back("the emitter of " + station + " points at a table " + module_text(*table));
            continue;
        }
        for (std::size_t slot = 0; slot < EMITTER_VTABLE_SLOTS; ++slot) {
            const auto target = peek_game<std::uint64_t>(*table + 8 * slot);
            const auto outside = target ? leads_outside(*target) : std::optional<std::string>("nowhere readable");
            if (outside)
                findings.push_back("slot " + std::to_string(slot) + " of the emitter table of " + station + " leads " +
                                   *outside);
        }
    }
    // The text lookup: its own prologue, or a patch that still leads somewhere.
    const std::uint64_t lookup = w->base + TEXT_LOOKUP_OFFSET;
    std::uint8_t bytes[16] = {};
    const std::size_t n = platform::read_memory(lookup, bytes, sizeof bytes);
    if (n != 0 && std::memcmp(bytes, TEXT_LOOKUP_PROLOGUE.data(), n) != 0) {
        const auto target = jump_target(lookup, bytes, n);
        if (!target)
            findings.push_back("the text lookup's first 16 bytes are neither the game's own nor a jump");
        else if (*target == lookup)
            findings.push_back("the text lookup jumps to itself: game threads stand still there");
        else if (const auto outside = leads_outside(*target))
            findings.push_back("the text lookup's first 16 bytes lead " + *outside);
    }
    for (const std::string& finding : findings) report_problem("unload: " + finding);
    return findings;
}

} // namespace standin_game
