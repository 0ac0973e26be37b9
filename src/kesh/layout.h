#pragma once
// Where things are in the supported game build and in the objects the
// plug-in makes in game memory. Offsets from the game's base address unless
// a namespace says otherwise.
#include <array>
#include <cstddef>
#include <cstdint>

namespace game_offset {
inline constexpr std::uint64_t RADIO_MANAGER_POINTER = 0xAB5CDF8;
inline constexpr std::uint64_t EMITTER_VTABLE = 0x61DA120;
inline constexpr std::uint64_t VOICE_POOLS_POINTER = 0xAB73AA0;
inline constexpr std::uint64_t SETUP_BYTE = 0x6D82750;
inline constexpr std::uint64_t TEXTURE_FILE_COUNT = 0x929CF18;
inline constexpr std::uint64_t TEXTURE_LOADER_READY = 0x9C3E068;
inline constexpr std::uint64_t TEXT_LOOKUP = 0x37580D0;
inline constexpr std::uint64_t TEXTURE_LOOKUP = 0x4F66AC0;
inline constexpr std::uint64_t TEXTURE_LOADER = 0x3BDD340;
} // namespace game_offset

inline constexpr std::size_t EMITTER_VTABLE_SLOTS = 27;

// The game functions of the build table, by their index in it.
namespace game_function {
inline constexpr std::size_t CONSTRUCT_STATION = 0;
inline constexpr std::size_t FINISH_STATION = 1;
inline constexpr std::size_t CONSTRUCT_EMITTER = 2;
inline constexpr std::size_t ACCEPT_ENDLESS_TRACK = 3;
inline constexpr std::size_t RESTART_EMITTER = 4;
inline constexpr std::size_t INIT_TRACK_DESCRIPTOR = 5;
inline constexpr std::size_t SOUND_OBJECT = 6;
inline constexpr std::size_t SOUND_CATEGORY = 7;
inline constexpr std::size_t SOUND_HASH = 8;
inline constexpr std::size_t INIT_TRACK_SETUP = 9;
inline constexpr std::size_t ADD_SETUP_CATEGORY = 10;
inline constexpr std::size_t FINISH_TRACK_SETUP = 11;
inline constexpr std::size_t MIX_GROUP = 12;
inline constexpr std::size_t CREATE_TRACK = 13;
inline constexpr std::size_t CURRENT_TRACK = 14;
inline constexpr std::size_t ATTACH_STREAM = 15;
inline constexpr std::size_t VOICE_ADDRESS = 16;
inline constexpr std::size_t TAKE_LOCK = 17;
inline constexpr std::size_t RELEASE_LOCK = 18;
inline constexpr std::size_t CONSTRUCT_STREAM = 19;
inline constexpr std::size_t BIND_RING = 20;
inline constexpr std::size_t RESET_STREAM = 21;
inline constexpr std::size_t CAR_BODY = 22;
inline constexpr std::size_t BODY_AUDIO = 23;
inline constexpr std::size_t FILL_TUNE_KIND = 24;
inline constexpr std::size_t BUILD_TUNE_REQUEST = 25;
inline constexpr std::size_t APPLY_TUNE_REQUEST = 26;
inline constexpr std::size_t CAR_RADIO = 27;
inline constexpr std::size_t BUILD_RADIO_REQUEST = 28;
inline constexpr std::size_t APPLY_RADIO_REQUEST = 29;
} // namespace game_function

// The plug-in's station object in game memory (`StationBlock`): a 4096-byte
// object part followed by the PCM ring.
inline constexpr std::size_t RING_BYTES = 96000;
inline constexpr std::size_t STATION_BLOCK_SIZE = 4096 + RING_BYTES;
namespace block_field {
inline constexpr std::uint64_t SLOT_VALUE = 0x008;      // u16, 0xFFFF = not assigned
inline constexpr std::uint64_t ENDLESS_TRACK_SET = 0x014; // u32
inline constexpr std::uint64_t EMITTER_ADDRESS = 0x020; // u64
inline constexpr std::uint64_t LAYOUT_ADDRESS = 0x360;  // u64, a game station's too
inline constexpr std::uint64_t ACTIVITY = 0x61C;        // i32, -1 = idle
inline constexpr std::uint64_t FRESH = 0x651;           // u8
inline constexpr std::uint64_t MAGIC = 0x7F0;           // "PRADIO10"
inline constexpr std::uint64_t TRACK_GENERATION = 0x7F8; // u32, 0 = no track
inline constexpr std::uint64_t LAYOUT = 0x800;          // StationLayout, 64 bytes
inline constexpr std::uint64_t STATION_ID = 0x808;      // u32
inline constexpr std::uint64_t ORDER = 0x80C;           // u32
inline constexpr std::uint64_t SOUND_REFERENCE = 0x900; // 20 bytes
inline constexpr std::uint64_t TRACK_REFERENCE_TARGET = 0x940; // u32 0, then the display label number
inline constexpr std::uint64_t DISPLAY_LABEL = 0x944;   // u32, L or L + 1
inline constexpr std::uint64_t VTABLE_COPY = 0xA00;     // 27 slots
inline constexpr std::uint64_t EMITTER = 0xB00;
inline constexpr std::uint64_t EMITTER_POSITION = 0xB80; // f64, negative or NaN = not playing
inline constexpr std::uint64_t EMITTER_STATE = 0xB94;   // u32, 2 = no track may be set up
inline constexpr std::uint64_t TRACK_ACTIVITY = 0xB9C;  // u32
inline constexpr std::uint64_t ENDLESS_FLAGS = 0xBB8;   // two u32
inline constexpr std::uint64_t TRACK_REFERENCE = 0xBC0; // u64
inline constexpr std::uint64_t VOLUME = 0xD10;          // f32
inline constexpr std::uint64_t EMITTER_LOCK = 0xDD0;
inline constexpr std::uint64_t TRACK_CONTAINER = 0xE40;
inline constexpr std::uint64_t ENDLESS_LENGTH = 0xE50;  // f64 1000000.0
inline constexpr std::uint64_t STREAM = 0xF00;
inline constexpr std::uint64_t STREAM_LOCK = 0xF10;
inline constexpr std::uint64_t RING_WRITE = 0xF44;      // u32, bytes
inline constexpr std::uint64_t RING_FILL = 0xF48;       // u32, bytes
inline constexpr std::uint64_t STREAM_MODE = 0xF58;     // u32 1
inline constexpr std::uint64_t RING = 0x1000;
} // namespace block_field

// Fields of the emitter (block + 0xB00) as the hooks reach them.
namespace emitter_field {
inline constexpr std::uint64_t STATE = 0x094;
inline constexpr std::uint64_t TRACK_ACTIVITY = 0x09C;
inline constexpr std::uint64_t TRACK_REFERENCE = 0x0C0;
inline constexpr std::uint64_t LOCK = 0x2D0;
inline constexpr std::uint64_t CATEGORY_HOLDER = 0x2F0; // address; u32 at +8
inline constexpr std::uint64_t BANK_HOLDER = 0x2F8;     // address; u32 at +0xC
inline constexpr std::uint64_t TRACK_CONTAINER = 0x340;
} // namespace emitter_field

// The game's radio manager.
namespace manager_field {
inline constexpr std::uint64_t DISPLAY_TABLE = 0x008;  // u64 address
inline constexpr std::uint64_t DISPLAY_COUNT = 0x010;  // u16, and its copy at 0x012
inline constexpr std::uint64_t LIST = 0x040;           // up to 256 addresses
inline constexpr std::uint64_t COUNT = 0x840;          // u32
inline constexpr std::uint64_t WHEEL = 0x964;          // u32
inline constexpr std::uint64_t CHANGED = 0x978;        // u8
inline constexpr std::uint64_t TRACK_FACTORY = 0xB88;
inline constexpr std::uint64_t TUNED = 0xF60;          // u64 address
} // namespace manager_field
inline constexpr std::size_t RADIO_LIST_CAPACITY = 256;

// The 64-byte settings layout of a game radio station (little-endian, as in memory).
struct StationLayout {
    std::uint32_t flags = 0; // a template has (flags & 0xC00) != 0x400 and (flags & 0x3000) != 0x1000
    std::uint32_t field_4 = 0;
    std::uint32_t id = 0;
    std::uint32_t order = 0;
    std::array<std::uint8_t, 40> field_16{};
    std::uint32_t field_56 = 0; // a template has 0 here
    std::uint32_t rank = 0;     // the lowest rank among the templates wins
};
static_assert(sizeof(StationLayout) == 64);

// One station id's entry in the radio manager's display table.
struct StationDisplayEntry {
    std::uint32_t id = 0;
    std::uint32_t name_label = 0;   // label hash of the name's label text
    std::uint64_t logo_texture = 0; // texture name hash, 0 = no logo
    std::uint64_t zero = 0;
    friend bool operator==(const StationDisplayEntry&, const StationDisplayEntry&) = default;
};
static_assert(sizeof(StationDisplayEntry) == 24);
