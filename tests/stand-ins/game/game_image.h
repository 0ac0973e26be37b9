#pragma once
// The stand-in game: a process image laid out like the one supported build
// of the game, at a base address of its own. Every function the plug-in
// calls sits at its offset and starts with the build's bytes; its body is a
// short machine-code stub that jumps on to the C++ behaviour in this
// folder. Only the pages where the game has code or data are committed, so
// any other image address fails to read through platform::read_memory.
//
// One image exists at a time in a process; it is made again at the same
// base each time, so a plug-in that keeps the base from an earlier test
// still points at the game.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin_game {

// ---- the build ---------------------------------------------------------------
inline constexpr std::size_t GAME_FUNCTION_COUNT = 30;

struct GameFunction {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 8> expected{};
};
// The build table, by the index other code names the functions with.
extern const std::array<GameFunction, GAME_FUNCTION_COUNT> GAME_FUNCTIONS;

// The three functions checked where they are used, with longer prologues.
inline constexpr std::uint64_t TEXT_LOOKUP_OFFSET = 0x37580D0;
inline constexpr std::uint64_t TEXTURE_LOOKUP_OFFSET = 0x4F66AC0;
inline constexpr std::uint64_t TEXTURE_LOADER_OFFSET = 0x3BDD340;
extern const std::array<std::uint8_t, 16> TEXT_LOOKUP_PROLOGUE;
extern const std::array<std::uint8_t, 14> TEXTURE_LOOKUP_PROLOGUE;
extern const std::array<std::uint8_t, 19> TEXTURE_LOADER_PROLOGUE;

// Code ids beyond the build table: the probe and function_address use them.
inline constexpr std::size_t TEXT_LOOKUP = 30;
inline constexpr std::size_t TEXTURE_LOOKUP = 31;
inline constexpr std::size_t TEXTURE_LOADER = 32;
inline constexpr std::size_t CODE_COUNT = 33;

// Game data at fixed offsets.
inline constexpr std::uint64_t RADIO_MANAGER_POINTER_OFFSET = 0xAB5CDF8;
inline constexpr std::uint64_t EMITTER_VTABLE_OFFSET = 0x61DA120;
inline constexpr std::size_t EMITTER_VTABLE_SLOTS = 27;
inline constexpr std::uint64_t VOICE_POOLS_POINTER_OFFSET = 0xAB73AA0;
inline constexpr std::uint64_t SETUP_BYTE_OFFSET = 0x6D82750;
inline constexpr std::uint64_t TEXTURE_FILE_COUNT_OFFSET = 0x929CF18;
inline constexpr std::uint64_t TEXTURE_LOADER_READY_OFFSET = 0x9C3E068;

// ---- what the game holds at the start ---------------------------------------------
// One of the game's own radio stations.
struct GameStationSpec {
    std::uint32_t id = 0;
    std::string name;            // the text its name label stands for
    std::uint32_t flags = 0;     // layout offset 0
    std::uint32_t at_56 = 0;     // layout offset 56
    std::uint32_t rank = 0;      // layout offset 60
    std::uint32_t order = 0;     // layout offset 12
    std::uint64_t logo_texture = 0; // texture name hash the game knows; 0 = none
};
// Eight stations: a first one that is never a template, two that are not
// plain wheel stations (flags 0x400 and 0x1000), one with a value at 56,
// and four plain ones with ranks 7, 3, 3 and 9.
std::vector<GameStationSpec> default_game_stations();

// The car the player sits in, and what the tuning functions find in it.
struct CarState {
    bool in_car = true;
    bool has_body = true;
    bool first_tuning_path = true; // game function 23 applies
    bool has_radio = true;         // game function 27 finds one
};

enum class ManagerPointer { present, none, unreadable };
enum class VoiceFault { none, second_voice_other_kind, second_voice_missing };

struct GameFaults {
    // From the start only.
    // A code id (build-table index or TEXT_LOOKUP...): the last byte of its
    // checked prologue differs (it must not be called then: it traps), or
    // the page of its first bytes cannot be read.
    std::optional<std::size_t> different_function;
    std::optional<std::size_t> unreadable_function;
    // Also switchable later (set_game_faults).
    ManagerPointer manager = ManagerPointer::present;
    bool no_outside_audio_sound = false; // the sound table lacks it
    bool full_texture_table = false;     // 240 texture files held
    bool refuse_endless_track = false;   // game function 3 gives 0
    bool refuse_track = false;           // game function 13 makes no track
    VoiceFault voices = VoiceFault::none;
    // The plug-in's own memory calls at a code id's first bytes: a read that
    // reaches the last byte of its checked prologue transfers only the bytes
    // before it; a protection change of a range that holds its first byte
    // is refused. (The platform layer's failures for tests: they reach the
    // plug-in's code that is linked into the same process.)
    std::optional<std::size_t> short_read_function;
    std::optional<std::size_t> refused_protection;
    bool no_sample_text = false; // the text lookup gives nothing for the sample label
    // The game drops a station's track by itself (through slot 25 of its
    // emitter) once that track has played this many frames.
    std::optional<std::uint32_t> drop_tracks_after_frames;
};

struct ImageOptions {
    GameFaults faults;
    std::vector<GameStationSpec> stations = default_game_stations();
    std::optional<std::uint32_t> wheel_count;   // default: every station
    std::optional<std::size_t> tuned_station;   // index into stations
    std::uint16_t slot_value = 0x0005;          // what the game assigns to new stations
    bool assign_slot_values = true;
    std::int32_t radio_channel = 0x21;          // value at 0x61C of the tuned station
    std::uint32_t texture_file_count = 200;
    bool texture_loader_ready = true;
    CarState car;
    std::map<std::uint32_t, std::string> texts; // more labels of the game's, by hash
};

// ---- the image --------------------------------------------------------------------
// Makes the image (destroying one that exists); its base, or none when the
// memory could not be had.
std::optional<std::uint64_t> create_game_image(const ImageOptions& options = {});
// Stops the game's threads and makes every image page unreadable.
void destroy_game_image();
// The base of the live image, 0 when there is none.
std::uint64_t game_base();
// base + offset of a code id (build-table index or TEXT_LOOKUP...).
std::uint64_t function_address(std::size_t code);
// The build-table indexes whose first bytes share a page with this one's.
std::vector<std::size_t> functions_on_same_page(std::size_t index);

// ---- calling the stubs without behaviour -------------------------------------------------
// While probing, every code id records its arguments (as 64-bit words;
// floats by their bits; u8/u16/u32 arguments zero-extended) and returns 0
// instead of acting.
struct ProbedCall {
    std::size_t code = 0;
    std::vector<std::uint64_t> args;
};
void set_call_probe(bool on);
std::vector<ProbedCall> probed_calls();

} // namespace standin_game
