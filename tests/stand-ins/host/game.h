#pragma once
// What the host knows of the game: the base address of its main module.
#include <cstdint>

namespace palvohook {

void set_game_base(std::uint64_t base);
std::uint64_t game_base();

} // namespace palvohook
