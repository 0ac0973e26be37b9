#pragma once
// The game build check and the access to game memory. Game memory is never
// dereferenced: every access goes through the process-memory calls on the own
// process and counts only when the whole size was transferred.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kesh/layout.h"
#include "platform/abi.h"

// The station audio callback: (station id, track generation, destination, number of 16-bit values).
using StationCallback = void (*)(std::uint32_t station_id, std::uint32_t generation, std::int16_t* destination,
                                 std::uint64_t count);

struct GameFunction {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 8> expected{};
};
inline constexpr std::size_t GAME_FUNCTION_COUNT = 30;
extern const std::array<GameFunction, GAME_FUNCTION_COUNT> GAME_BUILD_TABLE;

// GAME_BASE: stored by check_game_build before it checks anything.
extern std::atomic<std::uint64_t> GAME_BASE;
// STATION_CALLBACK: set by the first successful check; null until then.
StationCallback station_callback();

bool check_game_build(std::uint64_t base, StationCallback callback);

std::optional<std::uint8_t> read_game_u8(std::uint64_t address);
std::optional<std::uint16_t> read_game_u16(std::uint64_t address);
std::optional<std::uint32_t> read_game_u32(std::uint64_t address);
std::optional<std::uint64_t> read_game_u64(std::uint64_t address);
std::optional<std::vector<std::uint64_t>> read_game_pointers(std::uint64_t address, std::size_t count);
// Reads size bytes into out; false unless every byte was read.
bool read_game_bytes(std::uint64_t address, void* out, std::size_t size);
bool game_bytes_equal(std::uint64_t address, std::span<const std::uint8_t> expected);
bool write_game_bytes(std::uint64_t address, std::span<const std::uint8_t> bytes);
bool write_game_u16s(std::uint64_t address, std::span<const std::uint16_t> values);
bool write_game_u32s(std::uint64_t address, std::span<const std::uint32_t> values);
bool write_game_u64s(std::uint64_t address, std::span<const std::uint64_t> values);

// What the build table does not list: the two game data records the radio reads and writes.
std::optional<std::vector<StationDisplayEntry>> read_game_display_entries(std::uint64_t address, std::size_t count);
bool write_game_layouts(std::uint64_t address, std::span<const StationLayout> layouts);

// Calls the game's code at base + offset with the game's calling convention.
// A byte result must be asked for as std::uint8_t: the game leaves the rest of
// the register as it happens to be.
template <class R, class... A>
R call_game_at(std::uint64_t offset, A... args) {
    using Function = R(PALVO_CALL*)(A...);
    return reinterpret_cast<Function>(GAME_BASE.load(std::memory_order_relaxed) + offset)(args...);
}
// Game function `index` of the build table.
template <class R, class... A>
R call_game_function(std::size_t index, A... args) {
    return call_game_at<R>(GAME_BUILD_TABLE[index].offset, args...);
}
