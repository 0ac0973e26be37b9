#pragma once
// The game's radio list and its display table, as the plug-in reads and
// rewrites them (also at unload).
#include <cstdint>
#include <optional>
#include <vector>

#include "kesh/layout.h"

inline constexpr std::size_t MAX_RADIO_STATIONS = 255;
inline constexpr std::uint32_t ORDER_STEP = 1000;

// A display entry to add, with the station's logo hash (the texture's name
// hash is filled in when the table is written).
struct NewDisplayEntry {
    std::uint32_t id = 0;
    std::uint32_t name_label = 0;
    std::optional<std::uint64_t> logo;
};

// The manager's address at base + 0xAB5CDF8; none when it is 0 or unreadable.
std::optional<std::uint64_t> read_radio_manager();
std::optional<std::vector<std::uint64_t>> read_radio_list(std::uint64_t manager);
bool rewrite_radio_list(std::uint64_t manager, const std::vector<std::uint64_t>& old_list,
                        const std::vector<std::uint64_t>& new_list);
bool patch_display_table(std::uint64_t manager, const std::vector<std::uint32_t>& ids_to_drop,
                         const std::vector<NewDisplayEntry>& new_entries);
