#pragma once
// How the game touches memory: its own objects directly, and addresses a
// caller hands it through a checked read first, so that a wrong address
// becomes a problem report instead of a crash in the test.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace standin_game {

template <class T>
T load(std::uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}

template <class T>
void store(std::uint64_t address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

template <class T>
std::optional<T> checked_load(std::uint64_t address) {
    T value{};
    if (address == 0 || platform::read_memory(address, &value, sizeof value) != sizeof value) return std::nullopt;
    return value;
}

inline bool readable(std::uint64_t address, std::size_t size) {
    if (address == 0) return false;
    unsigned char byte = 0;
    // The first and last byte stand for the range: game objects are whole.
    return platform::read_memory(address, &byte, 1) == 1 && platform::read_memory(address + size - 1, &byte, 1) == 1;
}

// A NUL-terminated text at a caller's address, at most `limit` bytes.
std::optional<std::string> checked_text(std::uint64_t address, std::size_t limit);

// The game's lock, 0x20 bytes in game memory: +0 the owning thread's token
// (0 = free), +0x10 the recursion count. Game functions 17 and 18.
void lock_game_lock(std::uint64_t lock);
// False when the calling thread does not hold it.
bool unlock_game_lock(std::uint64_t lock);
bool game_lock_held(std::uint64_t lock);

} // namespace standin_game
