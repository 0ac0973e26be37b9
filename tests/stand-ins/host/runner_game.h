#pragma once
// What palvohook-run does with the stand-in game (--game-image SPEC): the
// game maps its image into the process, the base becomes what getGameBase
// reports, and the game's threads (station updates, mixer, text readers)
// run from before the plug-in's load to after its unload.
//   good | differ:N | unreadable:N   (N: a build-table index)
// Without the stand-in game in the build, load_game_image fails and the
// rest does nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palvohook {

std::optional<std::uint64_t> load_game_image(const std::string& spec, std::string& error);

// The game's problem list, as it stands.
std::vector<std::string> game_problems();
// After an unload: what would still lead a game thread into memory that is
// not the game's (each finding also joins the problem list).
std::vector<std::string> check_game_after_unload();
// Station objects the game made for the plug-in so far.
std::size_t plugin_station_objects();
// Once one of the plug-in's stations stands on the wheel, tunes the car to
// the first of them and gives its station id; none until then.
std::optional<std::uint32_t> tune_to_first_plugin_station();

// What the car took from the ring of the first of the plug-in's stations it
// was tuned to, from the first frame taken to the last; frames that the
// ring lacked in between are silence.
struct CarRecording {
    std::uint64_t station = 0;
    std::uint32_t id = 0;
    std::vector<std::int16_t> samples;
    std::uint64_t taken = 0;   // frames taken from the ring
    std::uint64_t gaps = 0;    // stretches of frames the ring lacked, after the first frame taken
    std::uint64_t missing = 0; // the frames of those stretches
    std::uint64_t pending = 0; // frames lacked since the last frame taken
    float volume = 0.0f;       // the station's volume when the car last played it
};
// Takes what the car played since the last call.
void record_car(CarRecording& recording);
// Writes the WAV file and prints one line; false when the car took nothing
// or the file could not be written.
bool finish_car_recording(const CarRecording& recording, const std::string& wav_file);

// Stops the game's threads and unmaps the image.
void end_game();

} // namespace palvohook
