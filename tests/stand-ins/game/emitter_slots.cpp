// The game's own emitter virtual-table functions. The game calls slots 7
// and 11 to update an emitter, 25 to drop its track, and 0 to release an
// emitter whose station left the radio; the other slots exist for the
// table's sake and are never called by the game.
#include <array>
#include <utility>

#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "world.h"

namespace standin_game::behaviour {
namespace {

template <std::size_t SLOT>
std::uint32_t PALVO_CALL emitter_slot(std::uint64_t emitter) {
    World* w = world();
    if (w == nullptr) return 0;
    StationRecord* s = station_of_emitter(*w, emitter);
    if (s == nullptr || !s->emitter_constructed) {
        report_problem("emitter slot " + std::to_string(SLOT) + ": " + hex(emitter) + " is not an emitter");
        return 0;
    }
    std::lock_guard station(s->lock);
    {
        std::lock_guard guard(w->mutex);
        ++s->game_slot_calls[SLOT];
    }
    if constexpr (SLOT == 0) {
        if (!s->game_owned)
            report_problem("emitter slot 0: the game released the emitter of " + hex(s->object) + ", which it did not make");
        return 0;
    } else if constexpr (SLOT == 7) {
        return s->track != 0 ? 1 : 0;
    } else if constexpr (SLOT == 11) {
        return load<std::uint32_t>(emitter + emitter_field::STATE);
    } else if constexpr (SLOT == 25) {
        // The endless track is gone with the track: the emitter plays again
        // only after it is made anew and given one.
        release_track(*w, *s);
        store<std::uint32_t>(emitter + emitter_field::STATE, EMITTER_CONSTRUCTED);
        store_shared<double>(emitter + emitter_field::POSITION, -1.0);
        return 0;
    } else {
        report_problem("emitter slot " + std::to_string(SLOT) + " was called");
        return 0;
    }
}

template <std::size_t... SLOTS>
std::array<std::uint64_t, sizeof...(SLOTS)> slot_addresses(std::index_sequence<SLOTS...>) {
    return {reinterpret_cast<std::uint64_t>(&emitter_slot<SLOTS>)...};
}

} // namespace

std::uint64_t emitter_slot_address(std::size_t slot) {
    static const auto ADDRESSES = slot_addresses(std::make_index_sequence<EMITTER_VTABLE_SLOTS>());
    return slot < ADDRESSES.size() ? ADDRESSES[slot] : 0;
}

} // namespace standin_game::behaviour
