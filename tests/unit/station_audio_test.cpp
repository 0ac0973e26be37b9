/*
 * Checks how a station's queued audio is pulled for playback, fed from outside, read by position
 * and marked as listened to. Times are clock frames, 48000 a second, while buffer lengths count
 * 16-bit samples, two per frame. The tests fill a queue with samples that name their own clock
 * frame, run an operation at a chosen present moment and compare positions and samples with the
 * expected frames. Queue, queue start and feed mark are shared state behind the station's lock. A
 * second fixture steps the clock for the forms that read the time themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clock.h"
#include "platform/platform.h"
#include "station.h"
#include "station_audio.h"
#include "station_test_support.h"

namespace {

using station_test::frame_of;
using station_test::frames_from;
using station_test::named;

// Large enough that offsets such as N - 1'300'000 do not wrap in unsigned arithmetic.
constexpr std::uint64_t N = 80'000'000'000ULL; // the present moment of each example
constexpr std::uint32_t OWN_ID = 11;
constexpr std::uint32_t COOP_ID = 22;

// Publishes one own and one co-op station. Pulls look a station up by id and need the publishing;
// feeds and reads are handed the station itself.
class StationAudio : public station_test::StationListsTest {
protected:
    void SetUp() override {
        StationListsTest::SetUp();
        own = new_station(OWN_ID, true, "own");
        coop = new_station(COOP_ID, false, "coop");
        publish_local_stations({own});
        publish_remote_stations({coop});
    }

    // The station's queue holds frame-naming audio for clock frames [first, first + frames).
    static void fill(Station& station, std::uint64_t first, std::uint64_t frames) {
        // The feed mark is left alone, so a test that refills between pulls changes the generation
        // to start afresh. queue_start must be set together with the samples, because pair 0 of
        // the queue is the audio of that frame.
        std::lock_guard guard(station.lock);
        station.state.queue.release();
        station.state.queue_start = first;
        station.state.queue.push_back(frames_from(first, frames));
    }

    struct Pull {
        std::uint64_t start;
        std::vector<std::int16_t> samples;
    };
    static Pull pull(std::uint32_t id, std::uint32_t generation, std::uint64_t count, std::uint64_t now) {
        // The non-zero pattern shows that a pull really writes its silence and does not leave
        // samples untouched. count is in samples: 960 are 480 frames, or 10 ms.
        Pull result{0, std::vector<std::int16_t>(count, 0x5A5A)};
        result.start = pull_station_audio_at(id, generation, result.samples.data(), count, now);
        return result;
    }

    static std::optional<FeedMark> mark_of(Station& station) {
        std::lock_guard guard(station.lock);
        return station.state.feed_mark;
    }

    // Every pair i of the block is clock frame first + i, or silence where `silent` says so.
    static void expect_frames(const std::vector<std::int16_t>& samples, std::uint64_t first,
                              const std::function<bool(std::uint64_t)>& silent) {
        // The bound i + 1 < size copes with an empty buffer without wrapping. A failed ASSERT
        // leaves this helper, not the calling test.
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            const std::uint64_t frame = first + i / 2;
            const auto got = frame_of(samples[i], samples[i + 1]);
            if (silent(frame)) {
                ASSERT_FALSE(got) << "frame " << frame - N << " from N";
            } else {
                ASSERT_TRUE(got) << "frame " << frame - N << " from N";
                ASSERT_EQ(*got, named(frame)) << "pair " << i / 2;
            }
        }
    }

    StationRef own;
    StationRef coop;
};

TEST_F(StationAudio, UnknownStationGivesSilence) {
    std::vector<std::int16_t> out(960, 0x5A5A);
    pull_station_audio(999, 1, out.data(), out.size());
    EXPECT_EQ(out, std::vector<std::int16_t>(960, 0));
    EXPECT_EQ(pull(999, 1, 960, N).samples, std::vector<std::int16_t>(960, 0));
}

// Without a mark the first block ends at the present: [N - 480, N). The second pull comes 300
// frames later with the same generation and starts at the mark N, not at N + 300 - 480 = N - 180,
// so no frame is repeated.
TEST_F(StationAudio, PullsContinueAtTheFeedMark) {
    fill(*own, N - 100000, 200000);
    const Pull first = pull(OWN_ID, 3, 960, N);
    EXPECT_EQ(first.start, N - 480);
    expect_frames(first.samples, N - 480, [](std::uint64_t) { return false; });
    ASSERT_TRUE(mark_of(*own));
    EXPECT_EQ(mark_of(*own)->generation, 3u);
    EXPECT_EQ(mark_of(*own)->end, N);

    const Pull second = pull(OWN_ID, 3, 960, N + 300);
    EXPECT_EQ(second.start, N);
    expect_frames(second.samples, N, [](std::uint64_t) { return false; });
    EXPECT_EQ(mark_of(*own)->end, N + 480);
    // A pull also counts as listening, and stores its present moment rather than the block's end.
    EXPECT_EQ(own->last_listen.load(), N + 300);
}

// The queue stays empty, since the choice rests on mark, generation and time, not on audio. A mark
// is continued if the generation matches and its end lies from now - 48000 to now + 4799;
// otherwise the block ends at now, as on a first pull.
TEST_F(StationAudio, WhenAMarkIsContinued) {
    struct Case {
        std::uint32_t generation;
        std::uint64_t mark_end; // the previous block's end
        std::uint64_t now;
        bool continues;
    };
    // In the last row now is below 48000, so now - 48000 would wrap. With the window's start held
    // at 0, a mark end of 0 is still inside.
    const Case cases[] = {
        {3, N, N + 300, true},
        {4, N, N + 300, false},     // another track
        {3, N, N + 48000, true},    // a second behind: still continued
        {3, N, N + 48001, false},   // more than a second behind
        {3, N + 4799, N, true},     // less than 0.1 s ahead
        {3, N + 4800, N, false},    // 0.1 s ahead
        {3, 0, 30000, true},        // early clock: the window starts at 0
    };
    for (const Case& c : cases) {
        {
            std::lock_guard guard(own->lock);
            own->state.feed_mark = FeedMark{3, c.mark_end};
        }
        const Pull block = pull(OWN_ID, c.generation, 960, c.now);
        EXPECT_EQ(block.start, c.continues ? c.mark_end : c.now - 480) << c.now - N << " " << c.mark_end;
        EXPECT_EQ(mark_of(*own)->end, block.start + 480);
        EXPECT_EQ(mark_of(*own)->generation, c.generation);
    }
}

// Frames outside the queue become silence while the block keeps its length and position. Each
// refill comes with a new generation, because a continued mark would start the next block at N
// instead of N - 480.
TEST_F(StationAudio, SilenceBeforeTheQueueAndBeyondItsEnd) {
    fill(*own, N - 300, 1000);
    const Pull block = pull(OWN_ID, 1, 960, N);
    EXPECT_EQ(block.start, N - 480);
    // 180 silent frames, then the queue's first 300 frames.
    expect_frames(block.samples, N - 480, [](std::uint64_t f) { return f < N - 300; });

    fill(*own, N - 10000, 1000);
    const Pull beyond = pull(OWN_ID, 2, 960, N);
    EXPECT_EQ(beyond.samples, std::vector<std::int16_t>(960, 0));

    fill(*own, N - 700, 500); // ends within the block
    const Pull tail = pull(OWN_ID, 3, 960, N);
    expect_frames(tail.samples, N - 480, [](std::uint64_t f) { return f >= N - 200; });
    std::lock_guard guard(own->lock);
    // A pull does not use up the queue: its start and its 500 frames are unchanged.
    EXPECT_EQ(own->state.queue_start, N - 700);
    EXPECT_EQ(own->state.queue_frames(), 500u);
}

// A pull of zero samples leaves the mark at N, and the next block starts there.
TEST_F(StationAudio, TheSecondCallOfAFillMayBeEmpty) {
    fill(*own, N - 100000, 200000);
    pull(OWN_ID, 5, 960, N);
    std::vector<std::int16_t> none;
    pull_station_audio_at(OWN_ID, 5, none.data(), 0, N);
    EXPECT_EQ(mark_of(*own)->end, N);
    EXPECT_EQ(pull(OWN_ID, 5, 960, N + 480).start, N);
}

TEST_F(StationAudio, PullsFromALongQueueGiveTheFramesAskedFor) {
    // More than MAX_QUEUE_OFFSET_FRAMES before the block: still the block's own frames.
    fill(*coop, N - 1'300'000, 1'400'000);
    const Pull block = pull(COOP_ID, 1, 960, N);
    expect_frames(block.samples, N - 480, [](std::uint64_t) { return false; });
}

// With no audio to join on to, the new samples are placed at now + 12000, which gives playback a
// quarter of a second before it reaches them.
TEST_F(StationAudio, FeedingAnEmptyQueueStartsAQuarterSecondAhead) {
    const std::vector<std::int16_t> samples = frames_from(1, 100);
    ASSERT_TRUE(feed_station_at(*coop, samples.data(), samples.size(), N));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_start, N + 12000);
    EXPECT_EQ(coop->state.queue_frames(), 100u);
    EXPECT_EQ(coop->state.queue[0], samples[0]);
}

// The queue ended 1000 frames ago, so 1000 + 12000 = 13000 silent frames go between the old end
// and the new audio. Filling the gap keeps every later sample at the position that queue_start
// implies.
TEST_F(StationAudio, FeedingADryQueueFillsTheGapWithSilence) {
    fill(*coop, N - 5000, 4000); // ends at N - 1000
    const std::vector<std::int16_t> samples = frames_from(7, 10);
    ASSERT_TRUE(feed_station_at(*coop, samples.data(), samples.size(), N));
    std::lock_guard guard(coop->lock);
    const StationState& state = coop->state;
    EXPECT_EQ(state.queue_frames(), 4000u + 13000 + 10);
    EXPECT_EQ(state.queue_end(), N + 12000 + 10);
    // Indices count samples: old audio is frames 0 to 3999, silence 4000 to 16999, and the fed
    // audio begins at frame 17000.
    for (std::size_t i = 2 * 4000; i < 2 * 17000; ++i) ASSERT_EQ(state.queue[i], 0) << i;
    EXPECT_EQ(state.queue[2 * 17000], samples[0]);
}

TEST_F(StationAudio, SilenceAddedAtOnceIsLimited) {
    fill(*coop, N - 381000, 1000); // ended 380000 frames ago: 392000 would reach N + 12000
    const std::vector<std::int16_t> samples = frames_from(0, 10);
    ASSERT_TRUE(feed_station_at(*coop, samples.data(), samples.size(), N));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_start, N - 381000);
    // With silence held to 384000 frames, the fed audio starts at N - 380000 + 384000 = N + 4000,
    // short of the usual N + 12000.
    EXPECT_EQ(coop->state.queue_end(), N - 380000 + 384000 + 10);
}

// The limit is tested against the queue's end before the feed. 384001 frames ahead is refused and
// changes nothing; exactly 384000 is accepted, although the ten new frames then reach past the
// limit.
TEST_F(StationAudio, FeedingIsRefusedBeyondEightSecondsAhead) {
    const std::vector<std::int16_t> samples = frames_from(0, 10);
    fill(*coop, N, 384001);
    EXPECT_FALSE(feed_station_at(*coop, samples.data(), samples.size(), N));
    {
        std::lock_guard guard(coop->lock);
        EXPECT_EQ(coop->state.queue_frames(), 384001u);
    }
    fill(*coop, N, 384000);
    EXPECT_TRUE(feed_station_at(*coop, samples.data(), samples.size(), N));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_frames(), 384010u);
}

TEST_F(StationAudio, OneFeedTakesAtMostTheWindowAhead) {
    // More than the queue may hold ahead of now could never lie within that window.
    const std::vector<std::int16_t> too_many(2 * (QUEUE_AHEAD_FRAMES + 1), 1);
    EXPECT_FALSE(feed_station_at(*coop, too_many.data(), too_many.size(), N));
    EXPECT_FALSE(feed_station(*coop, too_many.data(), too_many.size()));
    {
        std::lock_guard guard(coop->lock);
        EXPECT_TRUE(coop->state.queue.empty());
    }
    // Two samples fewer is one frame fewer, exactly QUEUE_AHEAD_FRAMES, which is accepted. The
    // head start of 12000 frames is not counted against that size.
    EXPECT_TRUE(feed_station_at(*coop, too_many.data(), too_many.size() - 2, N));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_end(), N + 12000 + QUEUE_AHEAD_FRAMES);
}

TEST_F(StationAudio, FeedingAnOwnStationIsRefused) {
    fill(*own, N - 10, 20);
    const std::vector<std::int16_t> samples = frames_from(0, 10);
    EXPECT_FALSE(feed_station_at(*own, samples.data(), samples.size(), N));
    EXPECT_FALSE(feed_station(*own, samples.data(), samples.size()));
    std::lock_guard guard(own->lock);
    EXPECT_EQ(own->state.queue_frames(), 20u);
    EXPECT_EQ(own->state.queue_start, N - 10);
}

// The new frames join at the end, N + 100000, and 500000 - 384000 = 116000 old frames are cut from
// the front. queue_start has to move by the same amount, or the remaining samples would pass for
// earlier frames.
TEST_F(StationAudio, FeedingDropsHistoryOlderThanEightSeconds) {
    fill(*coop, N - 500000, 600000);
    const std::vector<std::int16_t> samples = frames_from(N + 100000, 50);
    ASSERT_TRUE(feed_station_at(*coop, samples.data(), samples.size(), N));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_start, N - 384000);
    EXPECT_EQ(coop->state.queue_end(), N + 100050);
    EXPECT_EQ(frame_of(coop->state.queue[0], coop->state.queue[1]), named(N - 384000));
}

// Position 0 is too far back, so reading starts at N - 9600. It stops at now, although the queue
// reaches N + 100000 and the buffer has room for 20000 frames. Passing next_position back
// continues without a gap: 500 frames later, 500 new ones are ready.
TEST_F(StationAudio, ReadingStartsAFifthOfASecondBehindAndNeverAhead) {
    fill(*own, N - 100000, 200000);
    std::vector<std::int16_t> out(40000, 0);
    const StationRead first = read_station_at(*own, 0, out.data(), out.size(), N);
    EXPECT_EQ(first.frames, 9600u);
    EXPECT_EQ(first.next_position, N);
    out.resize(2 * first.frames);
    expect_frames(out, N - 9600, [](std::uint64_t) { return false; });

    out.assign(40000, 0);
    const StationRead next = read_station_at(*own, first.next_position, out.data(), out.size(), N + 500);
    EXPECT_EQ(next.frames, 500u);
    EXPECT_EQ(next.next_position, N + 500);
    out.resize(1000);
    expect_frames(out, N, [](std::uint64_t) { return false; });

    out.assign(100, 0); // count limits the frames
    EXPECT_EQ(read_station_at(*own, N + 500, out.data(), out.size(), N + 5000).frames, 50u);
}

TEST_F(StationAudio, ReadingPositions) {
    fill(*own, N - 4000, 10000); // [N - 4000, N + 6000)
    std::vector<std::int16_t> out(100000, 0);
    struct Case {
        std::uint64_t position, next, frames;
    };
    const Case cases[] = {
        {N - 9000, N, 4000},       // behind the queue: from its start
        {N - 2000, N, 2000},
        {N, N, 0},                 // the present moment: nothing yet
        {N + 100, N + 100, 0},     // the future keeps its position
    };
    for (const Case& c : cases) {
        const StationRead read = read_station_at(*own, c.position, out.data(), out.size(), N);
        EXPECT_EQ(read.next_position, c.next) << c.position - (N - 10000);
        EXPECT_EQ(read.frames, c.frames) << c.position - (N - 10000);
    }
    fill(*own, N - 4000, 1000); // ended before now
    const StationRead ended = read_station_at(*own, N - 2000, out.data(), out.size(), N);
    EXPECT_EQ(ended.frames, 0u);
    EXPECT_EQ(ended.next_position, N - 2000); // beyond the end: keeps its position
}

// The callback is a plain function and can capture nothing, so its calls are counted in a global
// that is reset for each case.
int WAKES = 0;
void count_wake() {
    ++WAKES;
}

// The distance between now and the last listening decides: 240000 frames, five seconds, wakes the
// player and 239999 does not. A last value of 0 follows the same rule. The new time is stored in
// either case.
TEST_F(StationAudio, ListeningWakesThePlayerAfterFiveSecondsOfSilence) {
    struct Case {
        std::uint64_t last, now;
        bool wakes;
    };
    const Case cases[] = {
        {N - 240000, N, true},
        {N - 239999, N, false},
        {0, 240000, true}, // never listened
        {0, 239999, false},
        {N, N, false},
    };
    for (const Case& c : cases) {
        own->last_listen.store(c.last);
        WAKES = 0;
        mark_listened_at(*own, c.now, count_wake);
        EXPECT_EQ(WAKES, c.wakes ? 1 : 0) << c.now - c.last;
        EXPECT_EQ(own->last_listen.load(), c.now);
    }
}

// The public forms read SampleClock; the monotonic clock is stepped in whole frames.
class StationAudioClock : public StationAudio {
protected:
    void SetUp() override {
        StationAudio::SetUp();
        // Started on the real clock, then held still; stepping only forward keeps it monotonic.
        SampleClock::now();
        base_ns = platform::monotonic_nanos();
        set_frames(0);
        now0 = SampleClock::now();
    }
    void TearDown() override {
        // Cleared so that the held clock does not carry over into later tests.
        platform::set_monotonic_clock_for_tests({});
        StationAudio::TearDown();
    }
    // 1 frame is 20.8333 microseconds: steps of 3 frames are 62.5 microseconds.
    void set_frames(std::uint64_t frames) {
        // The value is captured by copy, so time stands still between calls. The division rounds
        // down, but multiples of 3 frames come out whole: 300 frames are 6'250'000 ns.
        const std::uint64_t ns = base_ns + frames * 1'000'000'000ULL / 48000;
        platform::set_monotonic_clock_for_tests([ns] { return ns; });
    }
    std::uint64_t base_ns = 0;
    std::uint64_t now0 = 0;
};

// Stepping the clock by 300 frames shows that each form reads it at the call: the second pull
// continues at the mark now0, the read ends at now0 + 300, and the feed starts 12000 frames after
// that.
TEST_F(StationAudioClock, PublicFormsUseTheSampleClock) {
    fill(*own, now0 - 100000, 200000);
    std::vector<std::int16_t> out(960, 0);
    pull_station_audio(OWN_ID, 9, out.data(), out.size());
    expect_frames(out, now0 - 480, [](std::uint64_t) { return false; });
    EXPECT_EQ(mark_of(*own)->end, now0);
    EXPECT_EQ(own->last_listen.load(), now0);

    set_frames(300);
    ASSERT_EQ(SampleClock::now(), now0 + 300);
    pull_station_audio(OWN_ID, 9, out.data(), out.size());
    expect_frames(out, now0, [](std::uint64_t) { return false; });
    EXPECT_EQ(mark_of(*own)->end, now0 + 480);

    std::vector<std::int16_t> read(40000, 0);
    const StationRead first = read_station(*own, 0, read.data(), read.size());
    EXPECT_EQ(first.next_position, now0 + 300);
    EXPECT_EQ(first.frames, 9600u);

    const std::vector<std::int16_t> samples = frames_from(0, 10);
    ASSERT_TRUE(feed_station(*coop, samples.data(), samples.size()));
    std::lock_guard guard(coop->lock);
    EXPECT_EQ(coop->state.queue_start, now0 + 300 + 12000);
}

} // namespace
