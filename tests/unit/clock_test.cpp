#include <gtest/gtest.h>

#include "clock.h"

namespace {
constexpr std::uint64_t SECOND_NS = 1000000000ULL;
}

TEST(SampleClock, BaseFromWallClock) {
    struct Case {
        platform::WallTime wall;
        std::uint64_t base;
    };
    const Case cases[] = {
        {{0, 0}, 0},
        {{1, 0}, 48000},
        {{0, 999}, 0},            // below one microsecond
        {{0, 1000}, 0},           // 1 us is 0.048 frames
        {{0, 20833}, 0},          // 20 us: 0.96 frames
        {{0, 20834}, 0},          // still 20 whole microseconds
        {{0, 21000}, 1},          // 21 us: 1.008 frames
        {{-1, 0}, 0},             // before 1970
        {{-5000000000LL, 5}, 0},
        // A present-day date: the product overflows 64 bits unless formed in 128.
        {{1798000000, 123456789}, 1798000000ULL * 48000 + 123456 * 6 / 125},
        {{400000000000LL, 0}, 400000000000ULL * 48000},
    };
    for (const Case& c : cases) {
        const SampleClock clock = start_sample_clock(c.wall, 777);
        EXPECT_EQ(clock.base, c.base) << c.wall.seconds << "." << c.wall.nanoseconds;
        EXPECT_EQ(clock.start, 777u);
        EXPECT_EQ(sample_clock_at(clock, 777), c.base);
    }
}

TEST(SampleClock, AdvancesWithMonotonicClockOnly) {
    const SampleClock clock = start_sample_clock({1700000000, 0}, 5 * SECOND_NS);
    EXPECT_EQ(sample_clock_at(clock, 6 * SECOND_NS), clock.base + 48000);
    EXPECT_EQ(sample_clock_at(clock, 5 * SECOND_NS + SECOND_NS / 2), clock.base + 24000);
    // A monotonic reading before the start counts as no time at all.
    EXPECT_EQ(sample_clock_at(clock, 4 * SECOND_NS), clock.base);
    // Whole microseconds only: 999 ns add nothing, 21 us add one frame.
    EXPECT_EQ(sample_clock_at(clock, 5 * SECOND_NS + 999), clock.base);
    EXPECT_EQ(sample_clock_at(clock, 5 * SECOND_NS + 21000), clock.base + 1);
}

TEST(SampleClock, BeforeEpochCountsFromZero) {
    const SampleClock clock = start_sample_clock({-100, 0}, 0);
    EXPECT_EQ(sample_clock_at(clock, 2 * SECOND_NS), 96000u);
}

TEST(SampleClock, NowNeverGoesBackwards) {
    std::uint64_t previous = SampleClock::now();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t now = SampleClock::now();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // A present-day clock: well past 2020 in frames.
    EXPECT_GT(previous, 1577836800ULL * 48000);
}

TEST(SampleClock, StartsFromThePlatformWallClock) {
    // The clock reads the wall clock through the platform layer, which tests can set.
    platform::set_wall_clock_for_tests([] { return platform::WallTime{-86400, 0}; });
    EXPECT_EQ(start_sample_clock(platform::wall_clock(), platform::monotonic_nanos()).base, 0u);
    platform::set_wall_clock_for_tests([] { return platform::WallTime{2, 500000000}; });
    EXPECT_EQ(start_sample_clock(platform::wall_clock(), platform::monotonic_nanos()).base, 120000u);
    platform::set_wall_clock_for_tests({});
    EXPECT_GT(platform::wall_clock().seconds, 1577836800);
}
