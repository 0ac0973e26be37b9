/*
 * Keeps a recursive lock inside raw game memory: a thread takes it by swapping its token in for 0,
 * and a count follows nested takes. The count changes only while its thread owns the lock, so the
 * owner word alone carries the ordering between threads. Each thread also lists the locks it
 * holds; a first take and a last unlock update that list and call the taken and freed hooks.
 */
#include "game_memory.h"

#include <atomic>
#include <thread>

namespace standin_game {
namespace {

// Tokens count up from 1, so none equals the 0 that marks a free lock.
std::uint64_t thread_token() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t token = next.fetch_add(1);
    return token;
}

std::atomic_ref<std::uint64_t> owner_of(std::uint64_t lock) {
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(lock));
}

std::atomic_ref<std::uint32_t> count_of(std::uint64_t lock) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(lock + 0x10));
}

// The game locks this thread holds, first taken first.
thread_local std::vector<std::uint64_t> HELD;

thread_local bool UPDATING = false;
std::atomic<std::uint32_t> UPDATES_WAITING{0};

} // namespace

std::optional<std::string> checked_text(std::uint64_t address, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < limit; ++i) {
        // Read byte by byte, so a text that ends just before unreadable memory still loads. The
        // terminator must lie within the limit: "abc" needs a limit of at least 4.
        const auto byte = checked_load<char>(address + i);
        if (!byte) return std::nullopt;
        if (*byte == '\0') return text;
        text.push_back(*byte);
    }
    return std::nullopt;
}

void lock_game_lock(std::uint64_t lock) {
    const std::uint64_t me = thread_token();
    auto owner = owner_of(lock);
    if (owner.load(std::memory_order_acquire) == me) {
        count_of(lock).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    bool counted = false;
    for (;;) {
        // A failed exchange writes the owner it saw into this variable, so it must be 0 again for
        // each try.
        std::uint64_t free = 0;
        if (owner.compare_exchange_weak(free, me, std::memory_order_acquire)) break;
        if (UPDATING && !counted) {
            counted = true;
            UPDATES_WAITING.fetch_add(1);
        }
        std::this_thread::yield();
    }
    if (counted) UPDATES_WAITING.fetch_sub(1);
    count_of(lock).store(1, std::memory_order_relaxed);
    HELD.push_back(lock);
    game_lock_taken(lock);
}

std::uint32_t station_updates_waiting_for_locks() {
    return UPDATES_WAITING.load();
}

UpdatingStation::UpdatingStation() {
    UPDATING = true;
}

UpdatingStation::~UpdatingStation() {
    UPDATING = false;
}

bool unlock_game_lock(std::uint64_t lock) {
    auto owner = owner_of(lock);
    if (owner.load(std::memory_order_relaxed) != thread_token()) return false;
    if (count_of(lock).load(std::memory_order_relaxed) == 1) {
        // The owner is cleared last: once it is 0, another thread may take the lock and store its
        // own count.
        game_lock_freed(lock);
        std::erase(HELD, lock);
        count_of(lock).store(0, std::memory_order_relaxed);
        owner.store(0, std::memory_order_release);
    } else {
        count_of(lock).fetch_sub(1, std::memory_order_relaxed);
    }
    return true;
}

bool game_lock_held(std::uint64_t lock) {
    return owner_of(lock).load(std::memory_order_relaxed) == thread_token();
}

std::vector<std::uint64_t> game_locks_held() {
    return HELD;
}

void force_unlock_game_lock(std::uint64_t lock) {
    if (!game_lock_held(lock)) return;
    // A count of 1 sends the unlock down its last-release path, whatever the depth was.
    count_of(lock).store(1, std::memory_order_relaxed);
    unlock_game_lock(lock);
}

} // namespace standin_game
