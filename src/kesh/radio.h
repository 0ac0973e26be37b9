#pragma once
// The script thread's picture of the plug-in's stations on the game's radio,
// and the apply that makes the game's radio list agree with it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station.h"

struct RadioState {
    std::vector<StationInfo> infos;
    // Every logo hash register_logos tried to hand to the game; never shrinks.
    std::vector<std::uint64_t> logo_hashes;
    float volume = 0.0f;
    bool applied = false;

    void set_infos(std::vector<StationInfo> new_infos, float new_volume);
    bool register_logos(const std::filesystem::path& logos_folder);
    void apply();
};

// RADIO_STATE: the script thread's radio state; taken out at unload.
struct RadioStateCell {
    std::timed_mutex lock;
    std::optional<RadioState> state;
};
RadioStateCell& radio_state();

// The blocks prepared for the first infos, at most `room`, with order numbers
// highest_game_order + 1000, + 2000, ...; the adding ends at the first that
// cannot be prepared.
std::vector<std::uint64_t> add_wanted_stations(const RadioState& state, const std::vector<std::uint64_t>& game_stations,
                                               std::optional<std::uint16_t> slot_value, std::size_t room,
                                               std::uint32_t highest_game_order);

// The id of the plug-in's station the car radio is tuned to.
std::optional<std::uint32_t> read_tuned_station();

// Hands a station's song texts to the game's text lookup; false when it could not.
// Reads nothing of the radio state: the caller holds RADIO_STATE.
bool set_song_texts(RadioState& radio, std::uint32_t station_id, const std::string& title, const std::string& artist);
