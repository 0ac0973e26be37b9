#pragma once
// How the game touches memory: its own objects directly, and addresses a
// caller hands it through a checked read first, so that a wrong address
// becomes a problem report instead of a crash in the test.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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
// The game locks the calling thread holds, in the order it took them.
std::vector<std::uint64_t> game_locks_held();
// Frees a lock the calling thread holds, however often it took it: what the
// game does after it found one still held when a hook returned.
void force_unlock_game_lock(std::uint64_t lock);

// Game threads that wait for a game lock while they update a station (in a
// slot of its emitter, which the game's own slot functions never do: so in a
// hook of the plug-in's). A station's update marks its thread while it runs.
std::uint32_t station_updates_waiting_for_locks();
class UpdatingStation {
public:
    UpdatingStation();
    ~UpdatingStation();
    UpdatingStation(const UpdatingStation&) = delete;
    UpdatingStation& operator=(const UpdatingStation&) = delete;
};

// Called by lock_game_lock right after the calling thread took a lock it did
// not hold, and by unlock_game_lock right before a lock becomes free.
void game_lock_taken(std::uint64_t lock);
void game_lock_freed(std::uint64_t lock);

// Game fields that a thread reads without the lock that guards their
// writes, as the plug-in reads a ring's positions before it takes the
// stream lock: 32-bit loads and stores that the hardware makes whole, and,
// as every load and store of the game's processor, ordered: a thread that
// sees the fill lowered sees the audio taken out before it.
template <class T>
T load_shared(std::uint64_t address) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(address)).load(std::memory_order_acquire);
}
template <class T>
void store_shared(std::uint64_t address, T value) {
    std::atomic_ref<T>(*reinterpret_cast<T*>(address)).store(value, std::memory_order_release);
}

// Game memory that the plug-in also writes, read and written as the plug-in
// does, through the own-process memory calls: the game does not synchronise
// with the plug-in's threads there, and its own pointers may lead anywhere.
template <class T>
std::optional<T> peek_game(std::uint64_t address) {
    return checked_load<T>(address);
}
template <class T>
bool poke_game(std::uint64_t address, T value) {
    return address != 0 && platform::write_memory(address, &value, sizeof value) == sizeof value;
}

} // namespace standin_game
