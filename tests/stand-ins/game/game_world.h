#pragma once
// The stand-in game at work: its frame loop and audio threads, what a test
// does as the player, the script functions for the stand-in host, and what a
// test can see of the game. Everything here needs a live image
// (create_game_image) and does nothing, or gives empty results, without one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_image.h"

namespace standin_game {

// ---- running the game ------------------------------------------------------------------
// One game frame on the calling thread: the game's bookkeeping (a pending
// tune, dropped tracks, a changed radio list), then, for each station on the
// radio list, slots 7 and 11 of its emitter through the emitter's virtual
// table and the drain of its ring by `frames` 48 kHz frames.
void run_game_frame(std::uint32_t frames);
// Game audio threads that run frames every tick_ms by the platform's
// monotonic clock (so a test's clock override drives them too); with
// several threads the stations are shared out among them by list position.
bool start_game_audio(std::size_t threads = 1, std::uint32_t tick_ms = 10);
void stop_game_audio();

// For a runner that maps a game before it loads the plug-in: makes the image
// named `image` ("default": ImageOptions{}) and starts one game audio
// thread; the base, or none with the reason in `error`.
std::optional<std::uint64_t> load_game_image(const std::string& image, std::string& error);

// ---- the player ---------------------------------------------------------------------------
// Tunes the car radio to a station object (0: off) on the next frame.
void tune_radio(std::uint64_t station);
// Makes the game drop the track of a station on the next frame: it calls
// slot 25 of the station's emitter through the emitter's table.
void request_track_drop(std::uint64_t station);
void set_car(const CarState& car);
// The faults that can change while the game runs (the function faults stay).
void set_game_faults(const GameFaults& faults);
void set_texture_file_count(std::uint32_t count);
// Moves the outside-audio sound to another index of the sound table.
void move_outside_audio_sound(std::uint32_t index);

// ---- the game's script functions, for the stand-in host's native table ---------------------
inline constexpr std::uint64_t SCRIPT_PLAYER = 0x6471F11FF69D8A77;
inline constexpr std::uint64_t SCRIPT_PLAYER_CAR = 0xE5D157829F6B52FE;
inline constexpr std::uint64_t SCRIPT_CAR_RADIO_ON = 0x31B01D2DA84EFE7B;
inline constexpr std::array<std::uint64_t, 3> SCRIPT_FUNCTION_HASHES = {SCRIPT_PLAYER, SCRIPT_PLAYER_CAR,
                                                                       SCRIPT_CAR_RADIO_ON};
// Answers one call; the words stay valid until the next call. The shape of
// the host's native function (PalvohookNative), with the platform's own
// calling convention, so a test plugs it in as it is:
//   for (auto hash : SCRIPT_FUNCTION_HASHES) palvohook_set_native(hash, answer_native, nullptr);
std::uint64_t* answer_native(std::uint64_t hash, const std::uint64_t* args, std::size_t count, void* user);

// ---- what a test can see ------------------------------------------------------------------
// Jenkins one-at-a-time with A-Z lower-cased: the game's label hash.
std::uint32_t game_label_hash(std::string_view text);
// The game's own station objects, in the order of ImageOptions::stations.
std::vector<std::uint64_t> game_stations();
std::uint64_t radio_manager();
std::vector<std::uint64_t> radio_list();
std::uint32_t wheel_count();

struct RadioStationView {
    std::uint64_t object = 0;
    bool game_owned = false;       // one of the game's own stations
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> order;
    bool on_wheel = false;
    std::optional<std::string> name; // display entry's label through the text lookup
    std::uint64_t logo_texture = 0;  // display entry's texture name hash
    bool logo_known = false;         // the game knows that texture
    std::uint16_t slot_value = 0xFFFF;
};
// The radio list as the game reads it, in list order.
std::vector<RadioStationView> radio_stations();
// The stations on the wheel, by order number, as the player sees them.
std::vector<RadioStationView> wheel();
// A label through the game's text lookup (its code at base + offset, so a
// patched lookup answers), resolved the way the game uses an entry.
std::optional<std::string> look_up_text(std::uint32_t label_hash);
// A station's name by its id, through the display table.
std::optional<std::string> station_name(std::uint32_t id);
// The song texts the game shows for a station: labels "{n}S" and "{n}A" of
// the label number its track reference points at.
struct NowPlaying {
    std::optional<std::string> title;
    std::optional<std::string> artist;
};
std::optional<NowPlaying> now_playing(std::uint64_t station);
std::uint64_t tuned_station();

struct TrackSetup {
    float volume = 0;
    std::uint64_t mix_group = 0;
    std::uint32_t priority = 0;
    std::vector<std::uint32_t> categories;
    std::uint16_t slot_value = 0;
    std::uint8_t setup_byte = 0;
    std::uint8_t channel = 0;
    std::uint8_t channel_end = 0;
    std::uint8_t flags = 0;
    bool finished = false; // game function 11 was called for it
};
struct TrackView {
    std::uint64_t track = 0;
    bool stream_attached = false;
    bool stream_held = true;          // the stream voice's flag at 0x7D
    std::uint8_t sides[2] = {0, 0};   // of the two voices
    TrackSetup setup;
};
std::optional<TrackView> track_of(std::uint64_t station);
// Calls of the game's own emitter slot functions for a station's emitter.
std::uint64_t game_slot_calls(std::uint64_t station, std::size_t slot);
// Bytes the game has taken from a station's ring.
std::uint64_t drained_bytes(std::uint64_t station);

struct LoadedTexture {
    std::string path;
    std::uint64_t name_hash = 0;
};
std::vector<LoadedTexture> loaded_textures();
bool game_knows_texture(std::uint64_t name_hash);

// What the car played, frame by frame, in pieces of one frame each:
// interleaved 16-bit stereo as the two voices route it; silence where the
// tuned station had no audio (counted in silent_frames).
struct CarAudioChunk {
    std::uint64_t station = 0;     // tuned station, 0 = radio off
    std::uint64_t first_frame = 0; // game frames played before this piece
    std::uint64_t played_at = 0;   // platform::monotonic_nanos() when it was played
    std::uint32_t silent_frames = 0;
    std::vector<std::int16_t> samples;
};
std::vector<CarAudioChunk> take_car_audio();
std::vector<std::int16_t> joined_samples(const std::vector<CarAudioChunk>& chunks);

// What the game tripped over (a call it could not make sense of); empty in
// a sound run.
std::vector<std::string> game_problems();

} // namespace standin_game
