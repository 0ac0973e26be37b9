/*
 * Checks the schedule arithmetic with fixed inputs: which song plays at a position, how a clock
 * time becomes a position, and how new songs are installed in a station. Most tests build a
 * Timetable with timetable_of and query it through find_song_at, which keeps the order of one
 * cycle in the timetable's cache between calls. The later tests give a Timeline, or a whole
 * StationState with queued audio, to the functions directly and compare the resulting numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "station.h"
#include "timetable.h"

namespace {

using Order = std::vector<std::uint32_t>;

// `total` must be the sum of the durations, since it is the length of one cycle. The order cache
// starts empty and the timeline keeps its defaults.
Timetable timetable_of(const std::vector<std::uint64_t>& durations, std::uint64_t seed) {
    Timetable timetable;
    timetable.durations = std::make_shared<const std::vector<std::uint64_t>>(durations);
    for (const std::uint64_t d : durations) timetable.total += d;
    timetable.seed = seed;
    return timetable;
}

// The song indexes a timetable plays in one cycle, found through position lookups.
Order played_in_cycle(Timetable& timetable, std::uint64_t cycle) {
    Order order;
    // A cycle plays each song once, so cycles are equally long and cycle n starts at n * total.
    // With durations 100, 200 and 300, cycle 2 covers positions 1200 to 1799.
    std::uint64_t position = cycle * timetable.total;
    const std::uint64_t end = position + timetable.total;
    while (position < end) {
        const auto song = find_song_at(timetable, position);
        EXPECT_TRUE(song.has_value());
        // A failed EXPECT does not stop the function, so this keeps the empty optional from being
        // dereferenced below.
        if (!song) break;
        EXPECT_EQ(song->offset, 0u);
        order.push_back(static_cast<std::uint32_t>(song->index));
        // Adding the full duration lands on the first frame of the next song, which is why the
        // offset is expected to be 0 on each pass.
        position += song->duration;
    }
    return order;
}

struct OrderCase {
    std::uint64_t seed;
    std::uint32_t count;
    std::uint64_t cycle;
    Order raw;    // empty: not checked
    Order played;
};

class CycleOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(CycleOrderTest, MatchesTheKnownOrders) {
    const OrderCase& c = GetParam();
    if (!c.raw.empty()) {
        // The raw order is the shuffle before the cycle boundary is looked at. cycle_order then
        // swaps the first two songs if the raw order begins with the song that ended the previous
        // cycle.
        EXPECT_EQ(raw_cycle_order(c.seed, c.cycle, c.count), c.raw);
    }
    EXPECT_EQ(cycle_order(c.seed, c.cycle, c.count), c.played);
    // The lookup walks the same order, with distinct durations telling the songs apart.
    std::vector<std::uint64_t> durations;
    // Five songs last 1000, 1007, 1014, 1021 and 1028, so cycle 1 starts at 5070. A lookup that
    // picked the wrong song would also step by the wrong length and miss the next start.
    for (std::uint32_t i = 0; i < c.count; ++i) durations.push_back(1000 + 7 * i);
    Timetable timetable = timetable_of(durations, c.seed);
    EXPECT_EQ(played_in_cycle(timetable, c.cycle), c.played);
}

INSTANTIATE_TEST_SUITE_P(
    Timetable, CycleOrderTest,
    testing::Values(OrderCase{0, 5, 0, {}, {2, 3, 1, 4, 0}}, OrderCase{0, 5, 1, {}, {4, 2, 1, 3, 0}},
                    OrderCase{0, 5, 2, {}, {2, 3, 1, 0, 4}}, OrderCase{0, 5, 3, {}, {2, 1, 0, 3, 4}},
                    // Cycle 0 ends with 4 and cycle 1's raw order begins with it: swapped.
                    OrderCase{12345, 5, 1, {4, 0, 3, 2, 1}, {0, 4, 3, 2, 1}},
                    // Compared with cycle 1's raw order (ending with 1), not with what it played.
                    OrderCase{12345, 5, 2, {1, 3, 4, 2, 0}, {3, 1, 4, 2, 0}},
                    OrderCase{0, 4, 1, {2, 3, 1, 0}, {2, 3, 1, 0}},
                    OrderCase{0, 4, 2, {0, 2, 1, 3}, {2, 0, 1, 3}},
                    // Two songs: no swap, song 1 plays twice where cycles 0 and 1 meet.
                    OrderCase{0, 2, 0, {0, 1}, {0, 1}}, OrderCase{0, 2, 1, {1, 0}, {1, 0}},
                    OrderCase{0, 2, 2, {}, {0, 1}}, OrderCase{0, 1, 7, {0}, {0}}));

// Three is the smallest count where the swap leaves the last song alone. That lets a cycle be
// compared with the previous raw order and still never repeat what was really played last.
TEST(Timetable, NoSongRepeatsAcrossCyclesWithMoreThanTwoSongs) {
    for (const std::uint32_t count : {3u, 4u, 7u}) {
        for (std::uint64_t seed : {0ull, 1ull, 12345ull, 0xFFFFFFFFull}) {
            for (std::uint64_t cycle = 1; cycle < 200; ++cycle) {
                const Order previous = cycle_order(seed, cycle - 1, count);
                const Order current = cycle_order(seed, cycle, count);
                ASSERT_NE(previous.back(), current.front()) << count << " songs, seed " << seed << " cycle " << cycle;
            }
        }
    }
}

TEST(Timetable, FindsTheSongAtAPosition) {
    // The total is 600. In cycle 0 the songs start at 0, 300 and 400, so position 599 is 199 into
    // song 1. Position 650 is 50 into cycle 1, which again opens with song 2.
    Timetable timetable = timetable_of({100, 200, 300}, 0);
    struct Case {
        std::uint64_t position, index, offset, duration;
    };
    // Cycle 0 plays 2, 0, 1; cycle 1 plays 2, 1, 0.
    for (const Case c : {Case{0, 2, 0, 300}, Case{299, 2, 299, 300}, Case{300, 0, 0, 100}, Case{599, 1, 199, 200},
                         Case{650, 2, 50, 300}, Case{900, 1, 0, 200}, Case{1100, 0, 0, 100}}) {
        const auto song = find_song_at(timetable, c.position);
        ASSERT_TRUE(song) << c.position;
        EXPECT_EQ(song->index, c.index) << c.position;
        EXPECT_EQ(song->offset, c.offset) << c.position;
        EXPECT_EQ(song->duration, c.duration) << c.position;
    }
    // Going back to an earlier cycle replaces the cached order again.
    EXPECT_EQ(find_song_at(timetable, 599)->index, 1u);
    // The lookups above ended in cycle 1, so a cached cycle of 0 shows that the order was rebuilt
    // for position 599.
    ASSERT_TRUE(timetable.order_cache);
    EXPECT_EQ(timetable.order_cache->cycle, 0u);
}

TEST(Timetable, OneSongAndNoSongs) {
    // With one song the cycle is as long as the song, so the offset is the position modulo 1000:
    // 123456789 gives 789.
    Timetable one = timetable_of({1000}, 99);
    for (const std::uint64_t position : {0ull, 999ull, 1000ull, 123456789ull}) {
        const auto song = find_song_at(one, position);
        ASSERT_TRUE(song);
        EXPECT_EQ(song->index, 0u);
        EXPECT_EQ(song->offset, position % 1000);
    }
    // Without songs the total is 0, so there is no cycle to divide a position by and the lookup
    // must return nothing.
    Timetable none = timetable_of({}, 0);
    EXPECT_FALSE(find_song_at(none, 0));
    EXPECT_FALSE(find_song_at(none, 123456));
}

TEST(Timetable, PositionsUnderATimeline) {
    // The fields are the offset, the offset before the switch, and the switch time. The switch
    // time itself already uses the new offset: 4999 stays 4999, but 5000 becomes 6000.
    const Timeline timeline{1000, 0, 5000};
    EXPECT_EQ(offset_at(timeline, 4999), 0);
    EXPECT_EQ(offset_at(timeline, 5000), 1000);
    EXPECT_EQ(position_at(timeline, 4999), 4999u);
    EXPECT_EQ(position_at(timeline, 5000), 6000u);
    EXPECT_EQ(position_at(Timeline{}, 77), 77u);
}

TEST(Timetable, PositionsSaturate) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // A negative offset larger than the time gives 0 instead of wrapping to a huge unsigned
    // position. The first position above 0 comes at 96001.
    EXPECT_EQ(position_at(Timeline{-96000, 0, 0}, 48000), 0u);
    EXPECT_EQ(position_at(Timeline{-96000, 0, 0}, 96000), 0u);
    EXPECT_EQ(position_at(Timeline{-96000, 0, 0}, 96001), 1u);
    EXPECT_EQ(position_at(Timeline{lowest, 0, 0}, 5), 0u);
    // The magnitude of the lowest offset, 2^63, does not fit in a signed 64-bit value, so simply
    // negating the offset would overflow.
    EXPECT_EQ(position_at(Timeline{lowest, 0, 0}, top), top - (std::uint64_t{1} << 63));
    EXPECT_EQ(position_at(Timeline{highest, 0, 0}, top - 10), top);
    // This sum reaches the maximum exactly, while the one above would pass it and is held there.
    EXPECT_EQ(position_at(Timeline{10, 0, 0}, top - 10), top);
    EXPECT_EQ(position_at(Timeline{0, -5, 100}, 3), 0u); // before the switch
}

// The start is t minus the offset and the end is the start plus the duration; the switch then
// trims the side that lies under the other offset. For t 4900 and offset 300 the song spans 4600
// to 5600, and a switch at 4800 moves only `from`.
TEST(Timetable, SongSegments) {
    struct Case {
        Timeline timeline;
        std::uint64_t t, offset, duration;
        SongSegment expected;
    };
    const Case cases[] = {
        {{0, 0, 5200}, 5000, 300, 1000, {4700, 4700, 5200}}, // cut at the switch
        {{0, 0, 4000}, 5000, 300, 1000, {4700, 4700, 5700}}, // switched before the song began
        {{0, 0, 4800}, 4900, 300, 1000, {4600, 4800, 5600}}, // begins at the switch
        {{0, 0, 0}, 100, 300, 1000, {0, 0, 1000}},           // a start before the clock origin counts as 0
    };
    for (const Case& c : cases) {
        const SongSegment segment = song_segment(c.timeline, c.t, c.offset, c.duration);
        EXPECT_EQ(segment.start, c.expected.start) << c.t;
        EXPECT_EQ(segment.from, c.expected.from) << c.t;
        EXPECT_EQ(segment.to, c.expected.to) << c.t;
    }
}

std::vector<Song> songs_of(const std::vector<std::uint64_t>& durations) {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < durations.size(); ++i)
        songs.push_back(Song{std::to_string(i).append(".mp3"), std::to_string(i), "", durations[i]});
    return songs;
}

TEST(Timetable, SetSongsInstallsAndCutsTheQueueAtNow) {
    constexpr std::uint64_t now = 10'000'000;
    StationState state;
    state.queue_start = now - 96000;       // 2 seconds before now
    // The queue holds two samples per frame, at 48000 frames per second.
    state.queue.push_back_zeros(2 * 480000); // 10 seconds
    state.feed_mark = FeedMark{3, now};
    state.now_playing = NowPlayingCache{1, 2, 3, 4};
    // The caches are filled beforehand so that the checks below can tell cleared from never set.
    state.timetable.order_cache = CycleOrder{5, {0}};

    const Timeline timeline{-7, 11, now - 48000};
    set_songs(state, songs_of({100, 200, 300}), 42, timeline, now);

    // Two seconds of the queue lie before now, so 96000 frames stay and the eight seconds rendered
    // from the old songs go.
    EXPECT_EQ(state.queue.size(), 2u * 96000);
    EXPECT_EQ(state.queue_start, now - 96000);
    EXPECT_EQ(*state.timetable.durations, (std::vector<std::uint64_t>{100, 200, 300}));
    EXPECT_EQ(state.timetable.total, 600u);
    EXPECT_EQ(state.timetable.seed, 42u);
    EXPECT_EQ(state.seed, 42u);
    EXPECT_EQ(state.timetable.timeline.offset, -7);
    EXPECT_EQ(state.timetable.timeline.offset_before, 11);
    EXPECT_EQ(state.timetable.timeline.switch_at, now - 48000);
    // A cached order holds indexes into the old song list, so keeping it could play wrong songs or
    // point past the end of a shorter list.
    EXPECT_FALSE(state.timetable.order_cache);
    EXPECT_FALSE(state.now_playing);
    ASSERT_EQ(state.songs->size(), 3u);
    EXPECT_EQ((*state.songs)[2].duration, 300u);
    ASSERT_TRUE(state.feed_mark); // the game's feed mark is not the schedule's
    EXPECT_EQ(state.feed_mark->end, now);
}

TEST(Timetable, SetSongsCutLimits) {
    struct Case {
        std::uint64_t queue_start, frames, now, kept;
    };
    // The frames kept are now minus queue_start, held between 0 and the queue's length and then to
    // 24 * 48000 = 1152000. In the first case now lies before the start, where an unsigned
    // subtraction would wrap.
    const Case cases[] = {
        {5000, 1000, 4000, 0},           // queue starts after now: all of it is future
        {5000, 1000, 5500, 500},         // cut within
        {5000, 1000, 9000, 1000},        // all before now: nothing cut
        {0, 2'000'000, 1'500'000, 1'152'000}, // keep is limited to 24 seconds
    };
    for (const Case& c : cases) {
        StationState state;
        state.queue_start = c.queue_start;
        state.queue.push_back_zeros(2 * c.frames);
        set_songs(state, songs_of({10}), 1, Timeline{}, c.now);
        EXPECT_EQ(state.queue_frames(), c.kept) << c.now;
        EXPECT_EQ(state.queue_start, c.queue_start);
    }
}

} // namespace
