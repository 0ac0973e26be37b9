// The parts of the layer that standard C++ serves on both platforms: the clock
// overrides for tests, threads and sleeping.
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
