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

// ---- what the runner does as the player and watches of the plug-in's stations ----
// The game drops the track of a station once that track played this many frames.
void drop_tracks_after(std::uint32_t frames);
// Tunes the car to the first of the game's own stations on the wheel and
// gives its station id; none when there is none.
std::optional<std::uint32_t> tune_to_first_game_station();

// The radio list as the player would see it, in one line: the game's own
// stations, then the plug-in's, each with its name through the game's text
// lookup, its order number and its logo. Empty without the stand-in game.
std::string radio_line();

// The song texts the game shows for the plug-in's station the car is tuned
// to, and the label number they stand under (the station's track reference).
struct ShownSong {
    std::uint32_t id = 0;
    std::uint32_t number = 0;
    // Of the two numbers of the station's name label L: L + 1 rather than L;
    // neither when `of_name` is false.
    bool second_number = false;
    bool of_name = false;
    std::string title;
    std::string artist;
};
std::optional<ShownSong> tuned_song();

// The plug-in's stations on the radio list with their objects and name labels.
struct StationMark {
    std::uint32_t id = 0;
    std::uint64_t object = 0;
    std::uint32_t name_label = 0;
    friend bool operator==(const StationMark&, const StationMark&) = default;
};
std::vector<StationMark> plugin_station_marks();

// The game's mixer stalls over the ring of the plug-in's station the car is
// tuned to, holding its stream lock for `ms` (a game thread that tops the
// ring up meanwhile waits inside the hook); its station id, none when the
// car is not tuned to one of the plug-in's stations.
std::optional<std::uint32_t> stall_tuned_ring(std::uint32_t ms);
// platform::monotonic_nanos() when the last stall let go; 0 while it holds on.
std::uint64_t ring_stall_released_at();

// Where what the car took from a station's ring stands in what a listener
// of the same station heard (both 48 kHz interleaved stereo), sample for
// sample. The car plays what the ring held, so it may have begun before the
// listener and go on after it: a head of the car's that matches nothing is
// older than anything the listener heard when the first match starts at the
// listener's first sound, and a tail is newer when the last match ends at
// the listener's last.
struct CarMatch {
    std::uint64_t frames = 0;
    std::uint64_t matched = 0;
    std::uint64_t silent = 0;
    std::uint64_t unmatched_head = 0;  // before the first match
    std::uint64_t unmatched = 0;       // between the first and the last
    std::uint64_t unmatched_tail = 0;  // after the last
    std::uint64_t first_unmatched = 0; // the car's frame, of those between
    std::size_t stretches = 0;
    bool head_before_listener = true;
    bool tail_after_listener = true;
};
CarMatch match_car_with_listener(const std::vector<std::int16_t>& car, const std::vector<std::int16_t>& heard);

// Stops the game's threads and unmaps the image.
void end_game();

} // namespace palvohook
