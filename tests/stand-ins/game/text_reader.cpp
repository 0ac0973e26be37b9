// The game's text readers: what the radio shows is looked up on the game's
// own threads all the time, through the text lookup's code, so that a
// detour over it is entered while it is being patched and while the
// plug-in unloads.
#include <chrono>
#include <cstdio>

#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "world.h"

namespace standin_game {
namespace {

constexpr auto LONGEST_WAIT = std::chrono::seconds(2);

std::string bytes_text(const std::uint8_t* bytes, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += part;
    }
    return text;
}

enum class LookupCode { runs, waits };

// The states a game thread can meet at the lookup's first bytes while they
// change: the game's own prologue, a jump to itself at its first two bytes
// (the thread waits there), or a whole absolute jump to readable code.
// Anything else would be run half written.
LookupCode lookup_code(World& w) {
    std::uint8_t bytes[16] = {};
    const std::size_t n = platform::read_memory(w.base + TEXT_LOOKUP_OFFSET, bytes, sizeof bytes);
    if (n == 0 || std::memcmp(bytes, TEXT_LOOKUP_PROLOGUE.data(), n) == 0) return LookupCode::runs;
    if (n >= 2 && bytes[0] == 0xEB && bytes[1] == 0xFE) return LookupCode::waits;
    static const std::uint8_t JUMP[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    if (n >= 14 && std::memcmp(bytes, JUMP, 6) == 0) {
        std::uint64_t target = 0;
        std::memcpy(&target, bytes + 6, 8);
        if (readable(target, 1)) return LookupCode::runs;
    }
    report_problem_once(w, "the text lookup's first bytes were seen half patched: " + bytes_text(bytes, n));
    return LookupCode::waits;
}

std::optional<std::string> game_station_name(const World& w, std::uint32_t id) {
    for (const GameStationSpec& spec : w.options.stations)
        if (spec.id == id) return spec.name;
    return std::nullopt;
}

thread_local std::optional<std::chrono::steady_clock::time_point> WAITING_SINCE;

} // namespace

void read_game_texts() {
    World* w = world();
    if (w == nullptr || w->probing.load()) return;
    if (lookup_code(*w) == LookupCode::waits) {
        const auto now = std::chrono::steady_clock::now();
        if (!WAITING_SINCE) WAITING_SINCE = now;
        if (now - *WAITING_SINCE > LONGEST_WAIT)
            report_problem_once(*w, "the text lookup jumps to itself for more than 2 s: game threads stand still there");
        return;
    }
    WAITING_SINCE.reset();

    std::uint64_t lookups = 0;
    for (const std::uint64_t object : radio_list()) {
        StationRecord* s = station_at(*w, object);
        if (s == nullptr) continue;
        const auto layout = peek_game<std::uint64_t>(object + station_field::LAYOUT);
        const auto id = layout ? peek_game<std::uint32_t>(*layout + 8) : std::nullopt;
        if (!id) continue;
        const std::optional<std::string> name = station_name(*id);
        ++lookups;
        if (s->game_owned) {
            // The detour must pass every label of the game's on unchanged.
            const std::optional<std::string> own = game_station_name(*w, *id);
            if (name != own)
                report_problem_once(*w, *s, "the name of the game's station " + hex(*id) + " reads " +
                                                (name ? "\"" + *name + "\"" : std::string("nothing")) +
                                                " through the text lookup, not \"" + own.value_or("") + "\"");
        } else if (now_playing(object)) {
            lookups += 2;
        }
    }
    w->text_lookups.fetch_add(lookups, std::memory_order_relaxed);
    for (const std::uint64_t lock : game_locks_held()) {
        report_problem("the text lookup returned with the game lock at " + hex(lock) + " still held");
        force_unlock_game_lock(lock);
    }
}

std::uint64_t text_lookups_made() {
    World* w = world();
    return w == nullptr ? 0 : w->text_lookups.load(std::memory_order_relaxed);
}

} // namespace standin_game
