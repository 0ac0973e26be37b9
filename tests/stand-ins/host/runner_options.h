#pragma once
// The command line of palvohook-run.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palvohook {

struct RunOptions {
    std::string host_library;
    std::string plugin_library;
    // How long the game runs: seconds of free-running frames, or a number of
    // frames stepped one by one (each waited for). Exactly one is set.
    std::optional<double> seconds;
    std::optional<std::uint32_t> frames;
    std::uint32_t rate = 60;
    std::uint64_t game_base = 0;
    std::optional<std::string> game_image;
    // Print "runner: ..." lines on what the host and the process saw.
    bool report = false;
    // End the process with the plug-in still loaded, as a game that quits does.
    bool exit_without_unload = false;
    // After the unload the game runs on for this long before the process ends
    // (threads the plug-in left behind meet a process that goes on).
    double linger_seconds = 0;
    // USERPROFILE for the plug-in (its fallback station plays the profile's Music).
    std::optional<std::string> user_profile;
    // Write what a listener of a station of the plug-in's co-op offer hears
    // while the game runs to this WAV file (48 kHz, 16-bit stereo).
    std::optional<std::string> record_wav;
    // Which station of the offer, 0 the first.
    std::uint32_t record_station = 0;
    // With the stand-in game (--game-image): load the plug-in, run, unload
    // it, and load and run it once more in the same process (the second
    // load finds the blocks of the first through PALVORADIO_BLOCKS).
    bool reload = false;
    // Tune the car to the first of the plug-in's stations once one stands
    // on the wheel, as the player would turn the radio wheel.
    bool tune_first = false;
    // Write what the car took from the ring of the plug-in's station it was
    // tuned to, before the game's volume (48 kHz, 16-bit stereo).
    std::optional<std::string> car_wav;
    // With --tune-first: tune the car to the first of the game's own
    // stations this long after tuning it to the plug-in's.
    std::optional<double> tune_out_after;
    // With --tune-first: the first load's run ends this long after the car
    // was tuned (SECONDS stays its longest), so that the unload meets what
    // the tuning set going.
    std::optional<double> end_after_tune;
    // The first load's run ends as soon as a log line is held by
    // PALVOHOOK_LOG_DELAY (SECONDS stays its longest), so that the unload
    // meets the thread that logs it inside the host, however slowly the
    // machine got there.
    bool end_when_held = false;
    // How long the host's scriptUnregister waits for the script main to
    // return, instead of its default.
    std::optional<std::uint32_t> unregister_wait_ms;
    // The game drops each track once it played this many frames.
    std::optional<std::uint32_t> drop_tracks_after;
    // With --tune-first: right before each unload the game's mixer stalls
    // over the tuned station's ring for this many milliseconds, so that a
    // game thread is inside the plug-in's hook while it unloads.
    std::optional<std::uint32_t> stall_ring_at_unload;
    // Put a window of this client size in front before the plug-in loads
    // (the size it draws its menu for, and the size of the pictures).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> client;
    // A key script (runner_script.h) played in stepped frames right after
    // the load, before SECONDS or --frames run.
    std::optional<std::string> key_script;
    // The TrueType font of the pictures' texts.
    std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

struct ParsedOptions {
    std::optional<RunOptions> options;
    std::string error; // set when options is empty
};

ParsedOptions parse_run_options(const std::vector<std::string>& args);

inline constexpr const char* RUN_USAGE =
    "usage: palvohook-run HOST_LIBRARY PLUGIN_LIBRARY (SECONDS | --frames N)\n"
    "                     [--rate FRAMES_PER_SECOND] [--game-base N | --game-image SPEC]\n"
    "                     [--report] [--exit-without-unload] [--linger SECONDS] [--user-profile DIR]\n"
    "                     [--record-wav FILE [--record-station INDEX]]\n"
    "                     [--reload] [--tune-first] [--car-wav FILE] [--drop-tracks-after FRAMES]\n"
    "                     [--tune-out-after SECONDS] [--end-after-tune SECONDS] [--stall-ring-at-unload MS]\n"
    "                     (these with --game-image; the last three with --tune-first)\n"
    "                     [--client WIDTHxHEIGHT] [--keys SCRIPT] [--font TTF]";

} // namespace palvohook
