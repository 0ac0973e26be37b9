/*
 * Finds the game's radio manager, reads its station list and replaces that list in place. A caller
 * gets the manager's address first, reads the list with it, and hands that list back as the old
 * one when rewriting, so that only the part behind the common start is written. No state is held
 * here between calls.
 */
#include "kesh/radio_list.h"

#include <algorithm>
#include <cstdio>

#include "host.h"
#include "kesh/memory.h"

std::optional<std::uint64_t> read_radio_manager() {
    const auto manager = read_game_u64(GAME_BASE.load() + game_offset::RADIO_MANAGER_POINTER);
    if (!manager || *manager == 0) return std::nullopt;
    return manager;
}

std::optional<std::vector<std::uint64_t>> read_radio_list(std::uint64_t manager) {
    const auto count = read_game_u32(manager + manager_field::COUNT);
    const auto wheel = read_game_u32(manager + manager_field::WHEEL);
    if (!count || !wheel) return std::nullopt;
    // Refusing a count outside 2 to RADIO_LIST_CAPACITY keeps a garbage value from sizing the
    // pointer read below.
    if (*count < 2 || *count > RADIO_LIST_CAPACITY || *wheel < 2 || *wheel > *count) {
        char line[96];
        std::snprintf(line, sizeof line, "unexpected radio list: %u stations, %u on the wheel",
                      static_cast<unsigned>(*count), static_cast<unsigned>(*wheel));
        log(line);
        return std::nullopt;
    }
    return read_game_pointers(manager + manager_field::LIST, *count);
}

bool rewrite_radio_list(std::uint64_t manager, const std::vector<std::uint64_t>& old_list,
                        const std::vector<std::uint64_t>& new_list) {
    const auto differs = std::mismatch(old_list.begin(), old_list.end(), new_list.begin(), new_list.end());
    const std::size_t prefix = static_cast<std::size_t>(differs.first - old_list.begin());
    // Capped at the prefix so that the wheel count does not exceed the lowered station count while
    // the tail changes; an unreadable one becomes 0.
    const std::uint32_t wheel = std::min<std::uint32_t>(read_game_u32(manager + manager_field::WHEEL).value_or(0),
                                                        static_cast<std::uint32_t>(prefix));
    std::vector<std::uint64_t> tail(new_list.begin() + static_cast<std::ptrdiff_t>(prefix), new_list.end());
    // A shorter list clears the places it gives up: a, b, c becoming a, c has prefix 1 and tail c,
    // 0, and the count goes 3, 1, 2.
    if (old_list.size() > new_list.size()) tail.resize(old_list.size() - prefix, 0);

    // The game reads the list on its own threads: the count comes down to the
    // prefix before the tail changes and goes up to the new length after.
    const std::uint32_t wheel_value[1] = {wheel};
    const std::uint32_t prefix_count[1] = {static_cast<std::uint32_t>(prefix)};
    const std::uint32_t new_count[1] = {static_cast<std::uint32_t>(new_list.size())};
    return write_game_u32s(manager + manager_field::WHEEL, wheel_value) &&
           write_game_u32s(manager + manager_field::COUNT, prefix_count) &&
           (tail.empty() || write_game_u64s(manager + manager_field::LIST + 8 * prefix, tail)) &&
           write_game_u32s(manager + manager_field::COUNT, new_count);
}
