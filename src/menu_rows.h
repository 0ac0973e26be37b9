#pragma once
// The menu's left column (one entry per station, then "Add a station" and
// "Settings") and the right column of the selected entry, rebuilt from the
// settings and the station lists after every key and every 250 ms.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "menu_state.h"
#include "station.h"

// Rebuilds entries and rows, keeping the selected entry where it can be found
// again by kind and name, and clamping the selections.
void build_rows(MenuState& state);
// The entries of the first MAX_STATIONS configured stations, then of the co-op stations.
std::vector<MenuEntry> build_station_entries(const std::vector<StationConfig>& configured, const StationList& own,
                                             const StationList& shared);

struct StationStatus {
    std::optional<std::uint64_t> logo;
    std::string status;
    std::string detail;
};
// The station's logo and its two text lines; takes the station's lock.
StationStatus format_station_status(Station& station);
StationStatus format_station_status_at(Station& station, std::uint64_t now);
// One row per configured folder, with the number of the songs below it.
std::vector<MenuRow> build_folder_rows(const std::vector<std::filesystem::path>& folders, const PackedSongs& songs);
// The rows of one entry; `settings` is the snapshot the entries were built from.
std::vector<MenuRow> build_entry_rows(const MenuEntry& entry, const Settings& settings);
