#pragma once
// What palvohook-run does in the stand-in game while the plug-in runs, once
// a poll: the player's tuning (--tune-first, --tune-out-after), the car's
// recording (--car-wav), and a line whenever the radio list or the song
// texts of the tuned station change as the player would see them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "runner_game.h"
#include "runner_options.h"

namespace palvohook {

struct GameWatch {
    std::string radio; // the radio line printed last
    // The song texts printed last, by station id.
    std::map<std::uint32_t, ShownSong> songs;
    std::optional<std::uint64_t> tuned_at; // when the car was tuned to the plug-in's station (monotonic ns)
    bool tuned_out = false;
    CarRecording car;
};

void watch_game(GameWatch& watch, const RunOptions& options);

// The line for song texts the game shows; `before` the texts it showed for
// the same station before.
std::string shown_song_line(const ShownSong& shown, const ShownSong* before);

} // namespace palvohook
