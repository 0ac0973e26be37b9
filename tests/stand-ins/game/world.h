#pragma once
// The game's own state behind the image: what the game knows of its objects
// beside their memory. One World exists while an image lives.
//
// Locks, in this order: `World::bookkeeping` (one game thread at a time
// handles the radio list and the tuning, and the game's writes to the radio
// manager happen under it); a station's `lock` (recursive), held by a game
// thread while it updates that station (its emitter slots) and by every
// game function that works on that station; the game locks in game memory
// (game functions 17 and 18: an emitter's, a stream's), of which the mixer
// takes a stream's alone; `World::mutex`, guarding the records below, taken
// last and never held while plug-in code runs.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "game_image.h"
#include "game_world.h"

namespace standin_game {

// ---- layouts of the game's objects (offsets the plug-in relies on) ---------------
namespace station_field {
inline constexpr std::uint64_t CLASS = 0x000;
inline constexpr std::uint64_t SLOT_VALUE = 0x008;
inline constexpr std::uint64_t LAYOUT = 0x360;
inline constexpr std::uint64_t ACTIVITY = 0x61C;  // -1 = idle
inline constexpr std::uint64_t FRESH = 0x651;     // 1 after construction
inline constexpr std::uint64_t EMITTER = 0xB00;
inline constexpr std::uint64_t STREAM = 0xF00;
inline constexpr std::uint64_t RING = 0x1000;
} // namespace station_field
inline constexpr std::size_t GAME_STATION_SIZE = 0x1000;

namespace emitter_field {
inline constexpr std::uint64_t VTABLE = 0x000;
inline constexpr std::uint64_t POSITION = 0x080; // double; negative = not playing
inline constexpr std::uint64_t STATE = 0x094;    // 2 = no track may be set up
inline constexpr std::uint64_t LOCK = 0x2D0;
inline constexpr std::uint64_t CATEGORY = 0x2F0; // object with the category at +8
inline constexpr std::uint64_t BANK = 0x2F8;     // object with the bank at +0xC
inline constexpr std::uint64_t TRACKS = 0x340;   // container: u32 track, u16 serial, u8 present
} // namespace emitter_field
inline constexpr std::uint32_t EMITTER_CONSTRUCTED = 2; // state: no endless track yet
inline constexpr std::uint32_t EMITTER_READY = 1;       // state: endless track accepted

namespace stream_field {
inline constexpr std::uint64_t CLASS = 0x00;
inline constexpr std::uint64_t LOCK = 0x10;
inline constexpr std::uint64_t RING = 0x30;
inline constexpr std::uint64_t RING_SIZE = 0x38;
inline constexpr std::uint64_t WRITE = 0x44;
inline constexpr std::uint64_t FILL = 0x48;
inline constexpr std::uint64_t LOOP = 0x50;
inline constexpr std::uint64_t BOUND = 0x51;
inline constexpr std::uint64_t MODE = 0x58; // the plug-in writes 1 before binding
} // namespace stream_field

namespace manager_field {
inline constexpr std::uint64_t DISPLAY_TABLE = 0x008;
inline constexpr std::uint64_t DISPLAY_COUNT = 0x010;
inline constexpr std::uint64_t DISPLAY_COUNT_COPY = 0x012;
inline constexpr std::uint64_t LIST = 0x040;
inline constexpr std::uint64_t COUNT = 0x840;
inline constexpr std::uint64_t WHEEL = 0x964;
inline constexpr std::uint64_t CHANGED = 0x978;
inline constexpr std::uint64_t TRACK_FACTORY = 0xB88;
inline constexpr std::uint64_t TUNED = 0xF60;
} // namespace manager_field
inline constexpr std::size_t MANAGER_SIZE = 0x1000;
inline constexpr std::size_t RADIO_LIST_CAPACITY = 256;

namespace track_field {
inline constexpr std::uint64_t CLASS = 0x000;
inline constexpr std::uint64_t POOL = 0x07E;         // byte: voice pool of its voices
inline constexpr std::uint64_t VOICES = 0x0B4;       // u32: first voice | second << 16
inline constexpr std::uint64_t STREAM_VOICE = 0x108; // u16
} // namespace track_field
inline constexpr std::size_t TRACK_SIZE = 0x200;
inline constexpr std::size_t TRACK_CAPACITY = 64;

namespace voice_field {
inline constexpr std::uint64_t KIND = 0x018;   // address of the kind byte
inline constexpr std::uint64_t STREAM = 0x050; // the stream a stream voice plays
inline constexpr std::uint64_t HELD = 0x07D;   // non-zero: the stream voice waits
inline constexpr std::uint64_t SIDE = 0x1F8;   // 1 left, 2 right, other: not heard
} // namespace voice_field
inline constexpr std::size_t VOICE_SIZE = 0x260;
inline constexpr std::size_t VOICE_POOL_SIZE = 0x8AD0;
inline constexpr std::uint64_t VOICE_POOL_ARRAY = 0x8AB8;
inline constexpr std::size_t VOICES_PER_POOL = 64;
inline constexpr std::size_t STREAM_VOICE_POOL = 0;
inline constexpr std::size_t TRACK_VOICE_POOL = 1;
inline constexpr std::uint8_t TRACK_VOICE_KIND = 0x11;
inline constexpr std::uint8_t STREAM_VOICE_KIND = 0x12;
inline constexpr std::uint8_t OTHER_VOICE_KIND = 0x13;

namespace setup_field {
inline constexpr std::uint64_t MAGIC = 0x000;
inline constexpr std::uint64_t VOLUME = 0x14C;      // float
inline constexpr std::uint64_t MIX_GROUP = 0x2E0;   // u64
inline constexpr std::uint64_t PRIORITY = 0x308;    // u32
inline constexpr std::uint64_t CATEGORIES = 0x340;  // u32 values
inline constexpr std::uint64_t CATEGORY_COUNT = 0x36C;
inline constexpr std::uint64_t FINISH = 0x37A;      // the part game function 11 gets
inline constexpr std::uint64_t SLOT_VALUE = 0x384;  // u16
inline constexpr std::uint64_t SETUP_BYTE = 0x391;
inline constexpr std::uint64_t CHANNEL = 0x394;
inline constexpr std::uint64_t CHANNEL_END = 0x395;
inline constexpr std::uint64_t FLAGS = 0x396;
} // namespace setup_field
inline constexpr std::uint64_t SETUP_MAGIC = 0x5055544553u; // "SETUP"
inline constexpr std::uint16_t SETUP_FINISH_TAG = 0x37A1;
inline constexpr std::uint8_t SETUP_DEFAULT_FLAGS = 0x40;
inline constexpr std::size_t SETUP_CATEGORY_CAPACITY = 8;

namespace descriptor_field {
inline constexpr std::uint64_t MAGIC = 0x00;
inline constexpr std::uint64_t CATEGORY = 0x10;
inline constexpr std::uint64_t SOUND = 0x18;
} // namespace descriptor_field
inline constexpr std::uint64_t DESCRIPTOR_MAGIC = 0x52435345444B5254u;

// Values the game hands out and checks again.
inline constexpr std::uint32_t OUTSIDE_AUDIO_HASH = 0xE32D8E20;
inline constexpr std::uint32_t SOUND_CODE_BITS = 0x180000;
inline constexpr std::uint32_t OUTSIDE_AUDIO_INDEX = 4321;
inline constexpr std::uint32_t SOUND_TABLE_ENTRIES = 5000;
inline constexpr std::uint32_t STATION_CATEGORY_HASH = 0x2BE42A81;
inline constexpr std::uint32_t STATION_CATEGORY_KIND = 0x1C;
inline constexpr std::uint32_t MIX_GROUP_HASH = 0x44E21C90;
inline constexpr std::uint32_t EMITTER_CATEGORY = 0x01E2;
inline constexpr std::uint32_t SOUND_BANK = 0x04D3;
inline constexpr std::uint8_t SETUP_BYTE_VALUE = 0x6B;
inline constexpr std::uint32_t TUNE_KIND = 0x0B07;
inline constexpr std::uint32_t SAMPLE_TEXT_LABEL = 0xF3992334;
inline constexpr std::uint64_t TEXT_ENTRY_LOADED = 0x4445444145544C54u;
inline constexpr std::uint32_t MAX_TEXTURE_FILES = 240;
inline constexpr std::uint64_t PLAYER_WORDS[2] = {0x2F01, 0x1};
inline constexpr std::uint64_t CAR_WORDS[2] = {0x5A0C3, 0x77};
inline constexpr std::uint32_t RING_BYTES = 96000;

// ---- records ----------------------------------------------------------------------------
struct StationRecord {
    std::uint64_t object = 0;
    bool game_owned = false;
    int stage = 0; // 1 after game function 0, 2 after 1
    std::atomic<bool> emitter_constructed{false}; // read by the game's threads before they take `lock`
    std::uint64_t sound_reference = 0; // of the accepted endless track
    bool stream_constructed = false;
    bool stream_bound = false;
    std::uint64_t ring = 0;
    std::uint32_t ring_size = 0;
    std::uint64_t track = 0; // current track, 0 = none
    std::array<std::uint64_t, EMITTER_VTABLE_SLOTS> game_slot_calls{};
    std::uint64_t drained_bytes = 0; // under World::mutex
    std::recursive_mutex lock;

    // What the mixer needs of the station, as the station's last update left
    // it; under World::mutex, so the mixer never takes the station's lock.
    struct Mix {
        std::uint64_t track = 0;  // the track it was refreshed for
        std::uint16_t serial = 0;
        bool playing = false;     // the emitter's play position is not negative
        std::uint64_t stream = 0; // of the current track; 0 = none
        std::uint64_t ring = 0;
        std::uint32_t ring_size = 0;
        bool held = true;         // the stream voice waits
        std::uint8_t sides[2] = {0, 0};
        float volume = 0.0f;      // dB, at 0xD10 of a plug-in's station
    } mix;
    // The frames the mixer took from the current track, for the game's own
    // drops; under World::mutex.
    std::uint64_t track_frames = 0;
    bool drop_requested = false;
    // The ring positions (write | fill << 32) when the stream lock was last
    // released, bit 63 of `ring_seen`: a value is there. Between a release
    // and the next take nobody may change them.
    std::atomic<std::uint64_t> ring_at_release{0};
    std::atomic<bool> ring_seen{false};
    std::atomic<bool> ring_fault_reported{false};
    // Problems already reported for this station, so a fault that lasts is
    // one entry; under World::mutex.
    std::set<std::string> reported;
};

struct TrackRecord {
    std::uint64_t address = 0;
    bool live = false;
    std::uint16_t serial = 0;
    StationRecord* station = nullptr;
    std::uint16_t voices[2] = {0xFFFF, 0xFFFF}; // in TRACK_VOICE_POOL
    std::uint16_t stream_voice = 0xFFFF;        // in STREAM_VOICE_POOL
    std::uint64_t stream = 0;
    TrackSetup setup;
    std::uint64_t setup_address = 0;
    std::int32_t activity = 0; // the station's value at 0x61C when the track was made
};

struct LoadedTextureRecord {
    std::string path;
    std::uint64_t name_hash = 0;
};

struct World {
    std::uint64_t base = 0;
    ImageOptions options;

    std::atomic<bool> probing{false};
    std::vector<ProbedCall> probe_calls; // under mutex

    std::mutex mutex;
    GameFaults faults;
    // Objects in game memory.
    std::uint64_t manager = 0; // the real one, whatever the pointer shows
    std::uint64_t unreadable_address = 0;
    std::uint64_t sound_holder = 0;   // game function 6 with 1
    std::uint64_t sound_category_object = 0; // game function 6 with 2
    std::uint64_t sound_table = 0;
    std::uint32_t outside_audio_index = OUTSIDE_AUDIO_INDEX;
    std::uint64_t category_object = 0; // emitter + 0x2F0
    std::uint64_t bank_object = 0;     // emitter + 0x2F8
    std::uint64_t mix_group = 0;
    std::uint64_t pools = 0;
    std::uint64_t voice_kinds[3] = {}; // addresses of the kind bytes 0x11, 0x12, 0x13
    std::uint64_t text_context = 0;
    std::uint64_t text_entry_vtable = 0;
    std::uint64_t body = 0;
    std::uint64_t radio = 0;
    std::uint64_t audio_controller = 0;

    std::deque<StationRecord> stations;
    std::map<std::uint64_t, StationRecord*> station_by_object;
    std::vector<TrackRecord> tracks; // TRACK_CAPACITY, fixed addresses
    std::uint16_t next_serial = 1;
    std::array<std::array<bool, VOICES_PER_POOL>, 2> voice_used{};

    std::map<std::uint32_t, std::uint64_t> text_entries; // label hash -> entry
    std::set<std::uint64_t> known_textures;
    std::vector<LoadedTextureRecord> loaded_textures;

    CarState car;
    bool car_radio_enabled = false;
    std::array<std::uint64_t, 4> native_result{};
    std::optional<std::uint64_t> pending_tune; // 0 = tune out
    std::vector<std::uint64_t> pending_drops;
    std::vector<std::uint64_t> previous_list;
    std::vector<std::string> problems;
    std::set<std::string> reported; // problems of no one station, reported once
    std::atomic<bool> no_sample_text{false};
    std::atomic<std::uint64_t> text_lookups{0}; // made by the game's text readers
    std::vector<CarAudioChunk> car_audio;
    std::uint64_t car_audio_frames = 0; // every frame recorded since the start
    std::uint64_t recorded_frames = 0;  // the frames held in car_audio

    std::mutex bookkeeping; // one game thread at a time does the frame's bookkeeping
    std::atomic<std::uint64_t> stall_released_at{0}; // stall_ring's release, monotonic ns
    std::function<void()> between_list_reads; // under mutex; see meet_list_reader

    // Game threads: station updates, the mixer and the text readers.
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
};

// The live world; null when no image exists.
World* world();
// Raises a probe record when probing; true means: return at once.
bool probed(std::size_t code, std::initializer_list<std::uint64_t> args);
// Records something the game noticed that a real game would trip over.
void report_problem(std::string text);
// The same once per station (or once in the world) and text: a fault that
// lasts is one entry.
void report_problem_once(World& w, StationRecord& s, std::string text);
void report_problem_once(World& w, std::string text);
// True for an address inside the image's reservation (its code, data and
// heap): the game's own memory.
bool in_game_image(std::uint64_t address);
// Applies the faults that the platform layer carries (short reads, refused
// protection changes); none when the world is gone.
void apply_memory_faults(const World* w);

// Commits image pages at a fixed offset, readable and writable, zero-filled.
bool commit_image_pages(std::uint64_t address, std::size_t size);

// Game memory in the heap region of the image: zero-filled, 16-byte aligned
// (page-aligned from 4096 bytes on). 0 when the heap is exhausted.
std::uint64_t game_allocate(std::size_t size);

// An argument as the probe records it: zero-extended from its own width,
// a float by its bits.
template <class T>
std::uint64_t word(T value) {
    if constexpr (std::is_floating_point_v<T>) return std::bit_cast<std::uint64_t>(value);
    else return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
}

// A byte result with the upper bits of rax not cleared.
inline std::uint64_t byte_result(bool value) {
    return 0xA5A5A5A5A5A5A500u | (value ? 1u : 0u);
}

} // namespace standin_game
