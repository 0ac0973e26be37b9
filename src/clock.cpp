/*
 * Turns a wall clock reading into a base frame count and adds the frames of monotonic time elapsed
 * since, so a later change of the system time does not move the result.
 */
#include "clock.h"

SampleClock start_sample_clock(platform::WallTime wall, std::uint64_t monotonic) {
    SampleClock clock;
    clock.start = monotonic;
    if (wall.seconds < 0) return clock; // before 1970: base 0
    const unsigned __int128 micros =
        static_cast<unsigned __int128>(wall.seconds) * 1000000u + wall.nanoseconds / 1000u;
    // At 1,700,000,000 seconds the product is about 8.2e19, more than 64 bits hold.
    clock.base = static_cast<std::uint64_t>(micros * SAMPLE_RATE / 1000000u);
    return clock;
}

std::uint64_t sample_clock_at(const SampleClock& clock, std::uint64_t monotonic) {
    const std::uint64_t elapsed_ns = monotonic > clock.start ? monotonic - clock.start : 0;
    const std::uint64_t micros = elapsed_ns / 1000;
    // Rounded down from the whole elapsed time, so no error builds up between calls: 1,500,000
    // microseconds give 72,000 frames.
    const std::uint64_t frames = static_cast<std::uint64_t>(static_cast<unsigned __int128>(micros) * SAMPLE_RATE / 1000000u);
    return clock.base + frames;
}

std::uint64_t SampleClock::now() {
    // SAMPLE_CLOCK: started by the first caller under the once-cell's own lock.
    static const SampleClock SAMPLE_CLOCK = [] {
        const platform::WallTime wall = platform::wall_clock();
        return start_sample_clock(wall, platform::monotonic_nanos());
    }();
    return sample_clock_at(SAMPLE_CLOCK, platform::monotonic_nanos());
}
