#pragma once
// Taking the plug-in's stations off the game's radio at unload.
#include <atomic>
#include <cstdint>
#include <vector>

// Set once the unload begins to take the stations off. From then on nothing
// leads the game into the plug-in again: no emitter is hooked, the text
// lookup is not patched, the radio is not applied. A script pass that is
// still under way when the unload gives up waiting for it goes on harmlessly.
extern std::atomic<bool> RADIO_RELEASED;

// Slots 7, 11 and 25 of every listed station block lead into the game again;
// needs only the registry, not the radio state.
void restore_all_hooked_slots();
void take_stations_off_radio();
bool stays_on_radio(std::uint64_t manager, std::uint64_t entry);
std::vector<std::uint64_t> radio_list_without_ours(std::uint64_t manager, const std::vector<std::uint64_t>& list);
std::vector<std::uint32_t> ids_to_take_off(std::uint64_t manager, const std::vector<std::uint64_t>& list);
