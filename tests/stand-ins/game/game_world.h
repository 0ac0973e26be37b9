#pragma once
// The stand-in game at work: its frame loop and audio threads, what a test
// does as the player, the script functions for the stand-in host, and what a
// test can see of the game. Everything here needs a live image
// (create_game_image) and does nothing, or gives empty results, without one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// table, and then the mixer's drain of each ring by `frames` 48 kHz frames.
void run_game_frame(std::uint32_t frames);

// The game's threads, as the game runs them: update threads that run the
// bookkeeping and the stations' emitter slots every tick_ms (with several,
// the stations are shared out by list position); one mixer thread that
// drains the rings every tick_ms taking only each ring's stream lock; and
// text readers that look up what the radio shows (read_game_texts) all the
// time. Frames are counted by the platform's monotonic clock, so a test's
// clock override drives them too.
struct GameThreads {
    std::size_t update_threads = 1;
    std::uint32_t tick_ms = 10;
    std::size_t text_readers = 1;
    std::uint32_t text_pause_ms = 1; // between two passes; 0: only a yield
};
bool start_game_threads(const GameThreads& threads);
// start_game_threads with `threads` update threads ticking every tick_ms.
bool start_game_audio(std::size_t threads = 1, std::uint32_t tick_ms = 10);
void stop_game_audio();

// One pass of a text reader on the calling thread: each station's name
// through its display entry and the game's text lookup (at its code, so a
// detour answers), and the title and artist of the plug-in's stations; the
// lookup's first bytes are watched for a state a game thread cannot run
// (half patched). What does not read as the game's own texts becomes a
// problem.
void read_game_texts();
// Text lookups the text readers made since the image was made.
std::uint64_t text_lookups_made();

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
// The game is busy with a station that is not tuned (another car plays it):
// its value at 0x61C is not -1 while busy.
void set_station_busy(std::uint64_t station, bool busy);
// The faults that can change while the game runs (different_function and
// unreadable_function stay as the image was made).
void set_game_faults(const GameFaults& faults);
void set_texture_file_count(std::uint32_t count);
// Moves the outside-audio sound to another index of the sound table.
void move_outside_audio_sound(std::uint32_t index);
// Sets a station's ring positions (block + 0xF44 and 0xF48) under its
// stream lock, as the game's own mixer would leave them: a test's set-up,
// which the game's check of the ring positions does not count as the
// plug-in's change without the lock.
void set_ring_positions(std::uint64_t station, std::uint32_t write, std::uint32_t fill);
// The game's mixer stalls over a station's ring: on a game thread of its own
// it takes what the ring holds and keeps the stream lock for `ms`, so that a
// game thread topping the ring up meanwhile waits for that lock inside the
// station's hooked slot. Returns once a game thread updating a station waits
// for a game lock (at most `ms` later); false without such a station.
bool stall_ring(std::uint64_t station, std::uint32_t ms);
// platform::monotonic_nanos() when the last stall let go of its lock; 0
// while it holds it, or before the first.
std::uint64_t ring_stall_released_at();
// Runs `writer` once, on the next game thread that reads the radio list,
// between its read of the list's count and its read of the entries: a test
// that changes the list meets the game's reader there.
void meet_list_reader(std::function<void()> writer);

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
// The station objects the game made for the plug-in (game function 0), in
// the order it made them.
std::vector<std::uint64_t> plugin_stations();
std::uint64_t radio_manager();
std::vector<std::uint64_t> radio_list();
std::uint32_t wheel_count();

struct RadioStationView {
    std::uint64_t object = 0;
    bool game_owned = false;       // one of the game's own stations
    std::optional<std::uint32_t> id;
    std::optional<std::uint32_t> order;
    bool on_wheel = false;
    std::uint32_t name_label = 0;    // display entry's name label hash; 0 = no entry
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
// The samples are what the car took from the ring, before the game's volume.
struct CarAudioChunk {
    std::uint64_t station = 0;     // tuned station, 0 = radio off
    std::uint64_t first_frame = 0; // game frames played before this piece
    std::uint64_t played_at = 0;   // platform::monotonic_nanos() when it was played
    std::uint32_t silent_frames = 0; // at the end of the piece: the ring had no more
    std::vector<std::int16_t> samples;
    float volume = 0.0f; // dB the car's output is played at (0xD10 of a plug-in's station)
};
std::vector<CarAudioChunk> take_car_audio();
std::vector<std::int16_t> joined_samples(const std::vector<CarAudioChunk>& chunks);
// What the car outputs: the samples at each piece's volume.
std::vector<std::int16_t> car_output(const std::vector<CarAudioChunk>& chunks);

// Where a reference stretch of a station's audio (48 kHz interleaved stereo)
// stands in a recording: the recording's frames in stretches that match
// consecutive reference frames, each sample within `tolerance`. A ring that
// wraps around correctly gives one stretch; a new track after a drop starts a
// new stretch further on in the reference (the station went on meanwhile).
// A stretch is at least `min_frames` long; all-zero frames outside stretches
// count as silent, all others as unmatched. Where a stretch could start at
// several places of the reference (the same song twice), the one nearest to
// where the previous stretch would have got to by then is taken, the later
// of two as near: a new track goes on further, or plays a little of what the
// old one had in its ring again.
struct MatchedStretch {
    std::uint64_t recording_frame = 0;
    std::uint64_t reference_frame = 0;
    std::uint64_t frames = 0;
    friend bool operator==(const MatchedStretch&, const MatchedStretch&) = default;
};
struct RecordingMatch {
    std::vector<MatchedStretch> stretches;
    std::uint64_t matched_frames = 0;
    std::uint64_t silent_frames = 0;
    std::uint64_t unmatched_frames = 0;
};
RecordingMatch find_in_recording(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& reference,
                                 int tolerance = 0, std::uint64_t min_frames = 64);

// ---- the unload -----------------------------------------------------------------------
// What would still lead a game thread into memory that is not the game's,
// such as the module of a plug-in that is about to be unmapped, or memory
// that cannot be read: each slot of the emitter table of every station the
// game made (slot 0 of a station block's copy leads to a stub that the
// plug-in keeps in game memory, which is fine), and the text lookup's first
// 16 bytes. Jumps in game memory outside the image are followed. Each finding
// is also added to the problem list; empty when the game can go on safely.
std::vector<std::string> check_unload();

// What the game tripped over (a call it could not make sense of); empty in
// a sound run.
std::vector<std::string> game_problems();

} // namespace standin_game
