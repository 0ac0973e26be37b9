/*
 * Gives the runner's game calls the answers of a process without a game, so that callers need no
 * separate path for this build. Loading an image fails with a text in `error`, while the queries
 * return an empty list, an empty optional, zero or false, and the actions do nothing. No state is
 * kept, so the order of the calls does not matter.
 */
#include "runner_game.h"

// Built when the stand-in game is not part of the build (the host on its own).
namespace palvohook {

// The empty result and the text in `error` go together.
std::optional<std::uint64_t> load_game_image(const std::string&, std::string& error) {
    error = "no stand-in game in this build";
    return std::nullopt;
}

std::vector<std::string> game_problems() {
    return {};
}

std::vector<std::string> check_game_after_unload() {
    return {};
}

std::size_t plugin_station_objects() {
    return 0;
}

std::optional<std::uint32_t> tune_to_first_plugin_station() {
    return std::nullopt;
}

void record_car(CarRecording&) {}

bool finish_car_recording(const CarRecording&, const std::string&) {
    return false;
}

void drop_tracks_after(std::uint32_t) {}

std::optional<std::uint32_t> tune_to_first_game_station() {
    return std::nullopt;
}

std::string radio_line() {
    return {};
}

std::optional<ShownSong> tuned_song() {
    return std::nullopt;
}

std::vector<StationMark> plugin_station_marks() {
    return {};
}

std::optional<std::uint32_t> stall_tuned_ring(std::uint32_t) {
    return std::nullopt;
}

std::uint64_t ring_stall_released_at() {
    return 0;
}

CarMatch match_car_with_listener(const std::vector<std::int16_t>&, const std::vector<std::int16_t>&) {
    return {};
}

void end_game() {}

} // namespace palvohook
