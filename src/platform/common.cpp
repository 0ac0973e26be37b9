// The parts of the layer that standard C++ serves on both platforms: the clock
// overrides and memory failures for tests, threads and sleeping.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "native.h"

namespace platform {
namespace {

struct ClockOverrides {
    std::mutex lock;
    std::function<WallTime()> wall;
    std::function<std::uint64_t()> monotonic;
};

ClockOverrides& overrides() {
    // Never destroyed: threads may still use it while the process ends.
    static ClockOverrides& value = *new ClockOverrides;
    return value;
}

// Fast path: no lock unless a test has installed an override.
std::atomic<bool> OVERRIDDEN{false};

std::atomic<std::uint64_t> SHORT_READ_AT{0};
std::atomic<std::uint64_t> REFUSED_PROTECTION_AT{0};

} // namespace

WallTime wall_clock() {
    if (OVERRIDDEN.load(std::memory_order_acquire)) {
        std::lock_guard guard(overrides().lock);
        if (overrides().wall) return overrides().wall();
    }
    return native::wall_clock();
}

std::uint64_t monotonic_nanos() {
    if (OVERRIDDEN.load(std::memory_order_acquire)) {
        std::lock_guard guard(overrides().lock);
        if (overrides().monotonic) return overrides().monotonic();
    }
    return native::monotonic_nanos();
}

void set_wall_clock_for_tests(std::function<WallTime()> clock) {
    std::lock_guard guard(overrides().lock);
    overrides().wall = std::move(clock);
    OVERRIDDEN.store(overrides().wall || overrides().monotonic, std::memory_order_release);
}

void set_monotonic_clock_for_tests(std::function<std::uint64_t()> clock) {
    std::lock_guard guard(overrides().lock);
    overrides().monotonic = std::move(clock);
    OVERRIDDEN.store(overrides().wall || overrides().monotonic, std::memory_order_release);
}

std::size_t read_memory(std::uint64_t address, void* buffer, std::size_t size) {
    const std::uint64_t short_at = SHORT_READ_AT.load(std::memory_order_relaxed);
    if (short_at != 0 && address <= short_at && short_at - address < size) {
        size = static_cast<std::size_t>(short_at - address);
        if (size == 0) return 0;
    }
    return native::read_memory(address, buffer, size);
}

bool protect(std::uint64_t address, std::size_t size, Protection protection, Protection* old) {
    const std::uint64_t refused = REFUSED_PROTECTION_AT.load(std::memory_order_relaxed);
    if (refused != 0 && address <= refused && refused - address < size) return false;
    return native::protect(address, size, protection, old);
}

void set_memory_failures_for_tests(const MemoryFailures& failures) {
    SHORT_READ_AT.store(failures.short_read_at, std::memory_order_relaxed);
    REFUSED_PROTECTION_AT.store(failures.refused_protection_at, std::memory_order_relaxed);
}

bool start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (...) {
        return false;
    }
}

void sleep_ms(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
