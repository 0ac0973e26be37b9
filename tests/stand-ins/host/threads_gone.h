#pragma once
// A process that unloaded a plug-in ends only once the threads that came with
// it are gone: they may still be on their way out (under wine they wait for
// the loader until the unload is over and then end together), and a process
// that ends while one of them is in its own exit can crash on the way out.
#include <chrono>
#include <cstdint>

#include "platform/platform.h"

namespace palvohook {

// Waits until the process has no more threads than `before` (its count before
// the plug-in was loaded), or until the count has stood still for a while: a
// thread that stays (one of a sanitizer's, or a main that never returned) is
// not waited for to the end of the bound.
inline void wait_for_threads_gone(std::uint32_t before) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(5);
    std::uint32_t count = platform::thread_count();
    auto changed = Clock::now();
    while (count > before && Clock::now() < end && Clock::now() - changed < std::chrono::milliseconds(250)) {
        platform::sleep_ms(5);
        const std::uint32_t now = platform::thread_count();
        if (now != count) changed = Clock::now();
        count = now;
    }
}

} // namespace palvohook
