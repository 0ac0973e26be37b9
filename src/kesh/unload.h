#pragma once
// Taking the plug-in's stations off the game's radio at unload.
#include <cstdint>
#include <vector>

void take_stations_off_radio();
bool stays_on_radio(std::uint64_t manager, std::uint64_t entry);
std::vector<std::uint64_t> radio_list_without_ours(std::uint64_t manager, const std::vector<std::uint64_t>& list);
std::vector<std::uint32_t> ids_to_take_off(std::uint64_t manager, const std::vector<std::uint64_t>& list);
