#pragma once
// The radio work of one pass of the script main, under RADIO_STATE: the
// station list handed to the game radio state, the logos, the apply, the
// tuned station with the song texts, and the hot keys that skip its songs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "keys.h"
#include "kesh/radio.h"
#include "now_playing.h"
#include "plugin/script_main.h"
#include "station.h"

// What the pass calls in the game and on the stations; tests put their own in.
struct RadioPassCalls {
    bool (*register_logos)(RadioState& radio, const std::filesystem::path& logos_folder);
    void (*apply)(RadioState& radio);
    std::optional<std::uint32_t> (*read_tuned_station)();
    void (*update_now_playing)(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify);
    void (*skip_song)(const StationRef& station, std::int32_t direction);
};
const RadioPassCalls& game_radio_calls();

// Once a second at most while an apply does not hold.
inline constexpr std::uint64_t APPLY_RETRY_NS = 1000000000ULL;

// Takes the cell's lock for the pass. Once `stop` is set the detach takes the
// radio state out: a pass that gets the lock then leaves the cell and the game alone.
void radio_pass(RadioStateCell& cell, const std::atomic<bool>& stop, ScriptState& script, const KeyInput& keys,
                bool menu_open, const RadioPassCalls& calls = game_radio_calls());
