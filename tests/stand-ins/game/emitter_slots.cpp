// The game's own emitter virtual-table functions. The game calls slots 7
// and 11 to update an emitter, 25 when it drops the emitter's track, and 0
// to release an emitter that left the radio; the others exist for the
// table's sake.
#include <array>
#include <utility>

#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {
namespace {

template <std::size_t SLOT>
std::uint32_t PALVO_CALL emitter_slot(std::uint64_t emitter) {
    (void)emitter;
    return 0;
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
