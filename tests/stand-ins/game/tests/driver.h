#pragma once
// A minimal other side of the contract, for testing the stand-in on its own:
// it makes a station block the way a plug-in would (construction, ring,
// endless track, hooked emitter slots that set up a track and fill the ring
// with a known pattern), puts it on the radio list, and tunes the car.
// No error handling: a step that fails shows as a test failure.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "game_image.h"
#include "game_world.h"
#include "platform/abi.h"

namespace standin_game::testing {

inline constexpr std::size_t BLOCK_SIZE = 100096;
inline constexpr std::uint32_t RING = 96000;

template <class T>
T peek(std::uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}
template <class T>
void poke(std::uint64_t address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

// A game function called at its address with the Windows convention.
template <class R, class... A>
R call(std::size_t code, A... args) {
    using Function = R(PALVO_CALL*)(A...);
    return reinterpret_cast<Function>(function_address(code))(args...);
}

// The game's base, as the driver reaches the game: the stand-in's own in a
// test (driver_car.cpp), the host's in a plug-in made of the driver.
std::uint64_t driver_game_base();
// Game threads inside one of the driver's hooks or its text detour now.
std::uint32_t hooks_running();

// The pattern the hooks write: frame n of a block is (n mod 1000, -(n mod 1000)).
std::int16_t pattern_left(std::uint64_t frame);

// What the hooks do, and the mistakes they can be made to make.
struct Hooks {
    bool mark_sides = true;
    bool clear_voice_flag = true;
    bool lock_fill = true;          // false: the ring's positions are written without the stream lock
    bool release_stream_lock = true; // false: the fill returns with the stream lock held
    float setup_volume = -100.0f;   // at 0x14C of the track setup
    bool finish_setup = true;       // game function 11 on the setup
    std::uint8_t sides[2] = {1, 2}; // written to the track's two voices
};

// The values a block is made with, and the mistakes it can be made with.
struct BlockValues {
    std::uint8_t fresh = 0;               // at 0x651 after construction
    double distance = 1000000.0;          // at 0xE50
    std::uint32_t ring_bytes = RING;      // bound by game function 20
    std::uint8_t loop = 1;
    std::uint32_t parts = 1;
    float volume = -10.0f;                // at 0xD10
};

// Makes a block for `id` from the layout of game station `template_index`
// and readies it as far as the game lets a plug-in before the list changes.
std::uint64_t make_block(std::uint32_t id, std::size_t template_index = 5, const BlockValues& values = {});
// Points the block's emitter at a copy of the game's table with slots 7, 11
// and 25 leading into the driver.
void hook_block(std::uint64_t block, Hooks hooks = {});
// Slots 7, 11 and 25 of the block's copy lead into the game again, as at an unload.
void unhook_block(std::uint64_t block);

// The text lookup diverted through a detour of the driver that passes every
// call on (a trampoline of the lookup's first 16 bytes in allocated memory);
// `between` runs after each of the writes. In order: a jump to itself over
// the first two bytes, the rest, then the first two; out of order: the
// first bytes after the rest, without the jump to itself.
enum class PatchOrder { in_order, out_of_order };
void patch_text_lookup(PatchOrder order, const std::function<void()>& between = {});
void unpatch_text_lookup();
std::uint64_t detour_calls();
// While set, a hook that is entered waits inside until it is cleared.
void stall_hooks(bool stall);
// Appends blocks to the radio list and raises the list-changed flag.
void list_blocks(std::initializer_list<std::uint64_t> blocks);
// Game function 4 on the block's emitter.
void restart(std::uint64_t block);
// Tunes the car through the script functions and game functions 22 to 29.
bool tune_car(std::uint64_t block);

// What the driver's hooks saw.
std::uint64_t hook_calls(std::size_t slot);
std::uint64_t frames_written(std::uint64_t block);
void reset_driver();
// Frees what the driver keeps per block, for a plug-in made of the driver at
// its unload once no game thread is in a hook (a later use starts afresh).
void release_driver_records();

} // namespace standin_game::testing
