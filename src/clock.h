#pragma once
// The one clock of the plug-in: 48 kHz frames since 1970-01-01 00:00:00 UTC,
// read from the wall clock once and advanced by the monotonic clock.
#include <cstdint>

#include "platform/platform.h"

inline constexpr std::uint32_t SAMPLE_RATE = 48000;

struct SampleClock {
    std::uint64_t start = 0; // monotonic nanoseconds at the start
    std::uint64_t base = 0;  // frames from 1970 to the reading of the wall clock

    // Starts the clock on first use; takes no lock afterwards.
    static std::uint64_t now();
};

// Frames from b to a, 0 when b is later: the clock's differences never wrap.
inline constexpr std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// The clock as it starts from the given readings.
SampleClock start_sample_clock(platform::WallTime wall, std::uint64_t monotonic);
// The time of a started clock at a monotonic reading.
std::uint64_t sample_clock_at(const SampleClock& clock, std::uint64_t monotonic);
