// The game's text lookup and the functions of its text entries. An entry is
// +0 its virtual table, +8 the address of its NUL-terminated UTF-8 text,
// +0x10 the game's own "loaded" mark. The game resolves an entry with slot
// 0 (which checks that mark) and reads its text with slot 1.
#include <array>
#include <utility>

#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "stubs.h"
#include "world.h"

namespace standin_game::behaviour {

std::uint64_t PALVO_CALL text_lookup(std::uint64_t context, std::uint32_t hash, std::uint64_t third,
                                     std::uint64_t fourth) {
    if (probed(TEXT_LOOKUP, {word(context), word(hash), word(third), word(fourth)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    if (!checked_load<std::uint64_t>(context)) {
        report_problem("text lookup: the context " + hex(context) + " cannot be read");
        return 0;
    }
    if (hash == SAMPLE_TEXT_LABEL && w->no_sample_text.load()) return 0;
    // The table is complete before the image is published: no lock.
    const auto found = w->text_entries.find(hash);
    return found == w->text_entries.end() ? 0 : found->second;
}

namespace {

template <std::size_t SLOT>
std::uint64_t PALVO_CALL text_entry_slot(std::uint64_t entry) {
    if constexpr (SLOT == 0) {
        const auto mark = checked_load<std::uint64_t>(entry + 0x10);
        if (!mark || *mark != TEXT_ENTRY_LOADED) {
            report_problem("text entry " + hex(entry) + " resolved by the game's own function is not the game's");
            return 0;
        }
        return entry;
    } else if constexpr (SLOT == 1) {
        return checked_load<std::uint64_t>(entry + 8).value_or(0);
    } else {
        report_problem("text entry function " + std::to_string(SLOT) + " was called");
        return 0;
    }
}

template <std::size_t... SLOTS>
std::array<std::uint64_t, sizeof...(SLOTS)> slot_addresses(std::index_sequence<SLOTS...>) {
    return {reinterpret_cast<std::uint64_t>(&text_entry_slot<SLOTS>)...};
}

} // namespace

std::uint64_t text_entry_slot_address(std::size_t slot) {
    static const auto ADDRESSES = slot_addresses(std::make_index_sequence<TEXT_ENTRY_SLOTS>());
    return slot < ADDRESSES.size() ? ADDRESSES[slot] : 0;
}

} // namespace standin_game::behaviour
