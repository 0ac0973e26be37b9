/*
 * Holds the game's base address in an atomic, 0 until set, shared without a lock.
 */
#include "game.h"

#include <atomic>

namespace palvohook {
namespace {

std::atomic<std::uint64_t> GAME_BASE{0};

} // namespace

void set_game_base(std::uint64_t base) {
    GAME_BASE.store(base, std::memory_order_release);
}

std::uint64_t game_base() {
    return GAME_BASE.load(std::memory_order_acquire);
}

} // namespace palvohook
