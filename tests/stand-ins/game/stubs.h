#pragma once
// The machine code of the image: for each function, its expected first
// bytes completed into whole instructions, instructions that undo what they
// did, and an absolute jump to the C++ behaviour (FF 25 00 00 00 00 and the
// 8-byte address). The same bytes serve both platforms: the behaviour uses
// the Windows x64 convention on Linux too.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin_game {

struct Stub {
    std::vector<std::uint8_t> bytes;
    // Offsets of the 8-byte jump targets to fill with the behaviour's address.
    std::vector<std::size_t> targets;
};

// The stub of a code id (build-table index, TEXT_LOOKUP...).
Stub stub_for(std::size_t code);
// A plain jump, for the game's virtual-table functions.
Stub jump_stub();
// Game function 22 calls this address (a lone `ret`) in its prologue.
inline constexpr std::uint64_t CALL_TARGET_OF_FUNCTION_22 = 0x3572D0;
// Where the game's virtual-table functions live (16 bytes each).
inline constexpr std::uint64_t EMITTER_SLOT_CODE_OFFSET = 0x1000000;
inline constexpr std::uint64_t TEXT_ENTRY_SLOT_CODE_OFFSET = 0x1000200;
inline constexpr std::size_t TEXT_ENTRY_SLOTS = 8;
inline constexpr std::size_t SLOT_CODE_STRIDE = 16;

} // namespace standin_game
