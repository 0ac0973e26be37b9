#pragma once
// The plug-in's stations on the game's radio.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station.h"

struct RadioState {
    std::vector<StationInfo> infos;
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

// Set by a hook that saw the game drop a station's track.
extern std::atomic<bool> REAPPLY_RADIO;
// Game threads inside the plug-in's hooks.
extern std::atomic<std::uint32_t> IN_HOOK;

std::optional<std::uint32_t> read_tuned_station();
void take_stations_off_radio();
void unhook_text_lookup();

// Hands a station's song texts to the game's text lookup; false when it could not.
bool set_song_texts(RadioState& radio, std::uint32_t station_id, const std::string& title, const std::string& artist);
