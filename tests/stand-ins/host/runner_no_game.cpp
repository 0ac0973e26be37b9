#include "runner_game.h"

// Built when the stand-in game is not part of the build (the host on its own).
namespace palvohook {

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

void end_game() {}

} // namespace palvohook
