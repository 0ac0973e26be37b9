#include <array>
#include <utility>

#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

std::uint64_t PALVO_CALL text_lookup(std::uint64_t context, std::uint32_t hash, std::uint64_t third, std::uint64_t fourth) {
    if (probed(TEXT_LOOKUP, {word(context), word(hash), word(third), word(fourth)})) return 0;
    return 0;
}

} // namespace standin_game::behaviour

namespace standin_game::behaviour {
namespace {

template <std::size_t SLOT>
std::uint64_t PALVO_CALL text_entry_slot(std::uint64_t entry) {
    (void)entry;
    return 0;
}

template <std::size_t... SLOTS>
std::array<std::uint64_t, sizeof...(SLOTS)> slot_addresses(std::index_sequence<SLOTS...>) {
    return {reinterpret_cast<std::uint64_t>(&text_entry_slot<SLOTS>)...};
}

} // namespace

std::uint64_t text_entry_slot_address(std::size_t slot) {
    static const auto ADDRESSES = slot_addresses(std::make_index_sequence<8>());
    return slot < ADDRESSES.size() ? ADDRESSES[slot] : 0;
}

} // namespace standin_game::behaviour
