// A game frame loop driven by a test, with a station block made and hooked
// the way the plug-in does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "driver.h"
#include "game_world.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::peek;

// Each test builds a fresh game image, puts a hooked block on the radio list, steps the game by a
// number of audio frames, and compares what the car took with the pattern the ring was filled
// with. tuned_block is the shared way in, and its order matters: the block must be listed and a
// frame run before restart can start it playing. take_car_audio removes what has been recorded so
// far, so tests call it before the frame they want to measure. The last test replaces the
// hand-driven frames with real threads and a clock that moves only when the test adds to it.
class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // Hook counts are compared as absolute numbers later, so the driver starts each test from
        // a clean state. A failed ASSERT in SetUp keeps the test body from running.
        testing::reset_driver();
        ASSERT_TRUE(create_game_image(options_).has_value());
    }
    void TearDown() override {
        destroy_game_image();
        platform::set_monotonic_clock_for_tests({});
    }

    // A block on the radio list with its slot value, playing, tuned in.
    std::uint64_t tuned_block(testing::Hooks hooks = {}) {
        const std::uint64_t b = testing::make_block(0x1234);
        // ASSERT_NE cannot be used in a function that returns a value, so a failure here is
        // recorded and the helper carries on.
        EXPECT_NE(b, 0u);
        testing::hook_block(b, hooks);
        testing::list_blocks({b});
        // A frame of zero samples lets the game take the changed list without draining the ring.
        // It gives the block its slot value, and restart leaves the position at 0xB80 negative
        // until that has happened.
        run_game_frame(0);
        testing::restart(b);
        EXPECT_TRUE(testing::tune_car(b));
        return b;
    }

    // Samples are interleaved, so frame f is at 2f (left) and 2f + 1 (right), and the right side
    // is the left negated. With first_frame 480, samples[2] and samples[3] are checked against
    // pattern frame 481. A failed ASSERT leaves only this helper, not the calling test.
    static void expect_pattern(const std::vector<std::int16_t>& samples, std::uint64_t first_frame) {
        ASSERT_EQ(samples.size() % 2, 0u);
        for (std::size_t f = 0; f < samples.size() / 2; ++f) {
            const std::int16_t left = testing::pattern_left(first_frame + f);
            ASSERT_EQ(samples[2 * f], left) << "frame " << f;
            ASSERT_EQ(samples[2 * f + 1], -left) << "frame " << f;
        }
    }

    ImageOptions options_;
    // A clock a test drives; it outlives the override, which TearDown removes.
    std::atomic<std::uint64_t> now_{1'000'000'000};
};

TEST_F(FrameLoop, TheGameTakesANewStationOnlyOnceTheListChanged) {
    const std::uint64_t b = testing::make_block(0x1234);
    ASSERT_NE(b, 0u);
    testing::hook_block(b);
    testing::restart(b);
    EXPECT_LT(peek<double>(b + 0xB80), 0.0) << "no slot value yet: the emitter cannot play";
    EXPECT_EQ(peek<std::uint16_t>(b + 0x8), 0xFFFF);

    testing::list_blocks({b});
    // The list change is seen during this frame. The 480 frames do not count towards the position,
    // which is still negative and needs the restart below.
    run_game_frame(480);
    EXPECT_EQ(peek<std::uint16_t>(b + 0x8), 0x0005);
    // Eight stations of the game's own plus this block.
    EXPECT_EQ(wheel_count(), 9u);
    EXPECT_EQ(testing::hook_calls(7), 1u);
    EXPECT_EQ(testing::hook_calls(11), 1u);
    EXPECT_EQ(game_slot_calls(b, 7), 1u) << "the hook passed the call on to the game";
    // The flag that marks the list as changed is cleared once the game has taken the list.
    EXPECT_EQ(peek<std::uint8_t>(radio_manager() + 0x978), 0);

    testing::restart(b);
    EXPECT_EQ(peek<double>(b + 0xB80), 0.0);
    run_game_frame(4800);
    // 4800 frames at 48000 per second are 0.1 seconds, counted from the 0.0 that restart wrote.
    EXPECT_DOUBLE_EQ(peek<double>(b + 0xB80), 0.1);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

TEST_F(FrameLoop, TheTunedStationsRingIsDrainedAt48kHzIntoTheCar) {
    const std::uint64_t b = tuned_block();
    // Drops whatever the set-up recorded, so the two frames below give exactly two chunks.
    take_car_audio();
    run_game_frame(480);
    EXPECT_EQ(tuned_station(), b);
    EXPECT_EQ(peek<std::int32_t>(b + 0x61C), 0x21);
    // A stereo frame of 16-bit samples is 4 bytes, so 480 frames take 1920 bytes.
    EXPECT_EQ(drained_bytes(b), 480u * 4);
    EXPECT_EQ(peek<std::uint32_t>(b + 0xF48), 96000u - 480 * 4);
    run_game_frame(960);
    EXPECT_EQ(drained_bytes(b), 1440u * 4);
    // The fill is back at 96000 before 3840 bytes are taken, which leaves 92160. Without the
    // top-up, both takes would show and 90240 would be left.
    EXPECT_EQ(peek<std::uint32_t>(b + 0xF48), 96000u - 960 * 4) << "the hooks topped the ring up first";

    const auto chunks = take_car_audio();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].station, b);
    EXPECT_EQ(chunks[0].silent_frames, 0u);
    EXPECT_EQ(chunks[1].first_frame, chunks[0].first_frame + 480);
    // The two chunks together must be 1440 unbroken pattern frames from 0, so a repeated or
    // skipped frame at the seam fails here.
    expect_pattern(joined_samples(chunks), 0);

    const auto track = track_of(b);
    ASSERT_TRUE(track.has_value());
    EXPECT_TRUE(track->stream_attached);
    EXPECT_FALSE(track->stream_held);
    EXPECT_EQ(track->sides[0], 1);
    EXPECT_EQ(track->sides[1], 2);
    EXPECT_FLOAT_EQ(track->setup.volume, -100.0f);
    EXPECT_EQ(track->setup.priority, 2u);
    // The same value the game wrote at 0x8 of the block when it took the list.
    EXPECT_EQ(track->setup.slot_value, 5);
    EXPECT_EQ(track->setup.setup_byte, 0x6B);
    EXPECT_EQ(track->setup.channel, 0x21 + 0x5B);
    EXPECT_EQ(track->setup.channel_end, 0xFF);
    EXPECT_EQ(track->setup.flags, 0x60) << "bit 0x20 is added to the game's own bits";
    EXPECT_EQ(track->setup.categories, std::vector<std::uint32_t>{0x1E2});
    EXPECT_TRUE(track->setup.finished);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

TEST_F(FrameLoop, AnEmptyRingPlaysSilenceForTheFramesItLacks) {
    const std::uint64_t b = tuned_block();
    // The hooks fill the ring to 96000 bytes before the take, and 24000 frames of 4 bytes use up
    // all of it.
    run_game_frame(24000); // the whole ring
    take_car_audio();
    // Without the hooks topping it up the ring stays empty.
    const std::uint64_t table = peek<std::uint64_t>(b + 0xB00);
    const std::uint64_t game_table = game_base() + 0x61DA120;
    // Pointing the block at the game's own function table bypasses the hooks for one frame. The
    // saved pointer goes back right after, so the block is hooked again for the rest of the test.
    testing::poke<std::uint64_t>(b + 0xB00, game_table);
    run_game_frame(100);
    testing::poke<std::uint64_t>(b + 0xB00, table);
    const auto chunks = take_car_audio();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].silent_frames, 100u);
    EXPECT_EQ(chunks[0].samples, std::vector<std::int16_t>(200, 0));
}

TEST_F(FrameLoop, WhatTheHooksLeaveUndoneIsHeard) {
    struct Case {
        const char* name;
        testing::Hooks hooks;
        VoiceFault voices;
        bool left;
        bool right;
        bool drained;
    };
    // The rows separate two kinds of silence. A stream voice that is still held stops the drain,
    // while missing sides or a missing second voice only mute output and the ring keeps emptying.
    // With one usable voice the left side alone is heard.
    const Case cases[] = {
        {"all done", {}, VoiceFault::none, true, true, true},
        {"stream voice kept waiting", {.mark_sides = true, .clear_voice_flag = false}, VoiceFault::none, false, false, false},
        {"no sides", {.mark_sides = false, .clear_voice_flag = true}, VoiceFault::none, false, false, true},
        {"second voice of another kind", {}, VoiceFault::second_voice_other_kind, true, false, true},
        {"no second voice", {}, VoiceFault::second_voice_missing, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The voice fault is an option of image creation, so the image from SetUp, or from the row
        // before, has to be replaced.
        destroy_game_image();
        testing::reset_driver();
        ImageOptions options;
        options.faults.voices = c.voices;
        ASSERT_TRUE(create_game_image(options).has_value());
        const std::uint64_t b = tuned_block(c.hooks);
        take_car_audio();
        run_game_frame(100);
        const auto samples = joined_samples(take_car_audio());
        ASSERT_EQ(samples.size(), 200u);
        // Sample 0 is the left side of the first frame and sample 1 its right side. This relies on
        // the pattern not being zero there, which the first row confirms.
        EXPECT_EQ(samples[0] != 0, c.left);
        EXPECT_EQ(samples[1] != 0, c.right);
        EXPECT_EQ(drained_bytes(b) != 0, c.drained);
    }
}

TEST_F(FrameLoop, ADroppedTrackComesBackOnlyWithANewEndlessTrack) {
    const std::uint64_t b = tuned_block();
    run_game_frame(480);
    ASSERT_TRUE(track_of(b).has_value());

    // The drop is only requested here; the frame below carries it out, calling hook 25, which
    // passes the call on to the game.
    request_track_drop(b);
    run_game_frame(480);
    EXPECT_EQ(testing::hook_calls(25), 1u);
    EXPECT_EQ(game_slot_calls(b, 25), 1u);
    EXPECT_EQ(peek<std::uint64_t>(b + 0xBC0), 0u);
    EXPECT_FALSE(track_of(b).has_value());
    EXPECT_LT(peek<double>(b + 0xB80), 0.0);
    EXPECT_EQ(peek<std::uint32_t>(b + 0x7F8), 0u) << "the hooks saw the emitter without a track";

    // Nothing supplies another endless track between the two frames, so this one shows that the
    // game does not bring the track back by itself.
    run_game_frame(480);
    EXPECT_FALSE(track_of(b).has_value()) << "no track may be set up without an endless track";
    EXPECT_EQ(peek<std::uint32_t>(b + 0xB94), 2u);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

TEST_F(FrameLoop, TuningAwayEndsTheTrackAndTheCarPlaysTheOtherStation) {
    const std::uint64_t b = tuned_block();
    run_game_frame(480);
    const std::uint64_t game_station = game_stations().at(2);
    tune_radio(game_station);
    // Cleared after the retuning and before the frame, so the single chunk below belongs to the
    // other station.
    take_car_audio();
    run_game_frame(480);
    EXPECT_EQ(tuned_station(), game_station);
    // The channel at 0x61C was 0x21 while the block was tuned and is -1 once it is not.
    EXPECT_EQ(peek<std::int32_t>(b + 0x61C), -1);
    EXPECT_FALSE(track_of(b).has_value());
    const auto chunks = take_car_audio();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].station, game_station);
    EXPECT_EQ(chunks[0].silent_frames, 480u);
}

TEST_F(FrameLoop, AStationTakenOffTheListHasItsEmitterReleased) {
    const std::uint64_t b = tuned_block();
    // Tuning to nothing and running a frame first keeps the loss of the tuned station out of what
    // the removal is tested for.
    tune_radio(0);
    run_game_frame(480);
    const std::uint64_t manager = radio_manager();
    // The block is the ninth entry, index 8, of the 8-byte addresses from 0x40. The count goes
    // down before the address is cleared, so the null is never inside the counted part. The flag
    // at 0x978 comes last and makes the game look at the list again.
    testing::poke<std::uint32_t>(manager + 0x840, 8);
    testing::poke<std::uint64_t>(manager + 0x40 + 8 * 8, 0);
    testing::poke<std::uint8_t>(manager + 0x978, 1);
    run_game_frame(480);
    EXPECT_EQ(wheel_count(), 8u);
    // Its table copy still leads slot 0 into the game, which would free it.
    EXPECT_EQ(game_slot_calls(b, 0), 1u);
    const auto problems = game_problems();
    // The release is expected to be reported, so this test wants exactly one problem where others
    // want none.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("released the emitter"), std::string::npos);
}

TEST_F(FrameLoop, GameAudioThreadsRunFramesByTheMonotonicClock) {
    std::atomic<std::uint64_t>& now = now_;
    // Installed before the audio threads start, so they never run by real time.
    platform::set_monotonic_clock_for_tests([&now] { return now.load(); });
    const std::uint64_t b = tuned_block();
    const std::uint64_t other = testing::make_block(0x5678);
    testing::hook_block(other);
    testing::list_blocks({other});
    ASSERT_TRUE(start_game_audio(2, 1));
    // Polls about once a millisecond, up to 2000 times, then asks once more, so a condition met
    // during the last sleep still counts.
    const auto wait_for = [](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    const auto playable = [&] {
        const auto track = track_of(b);
        return tuned_station() == b && track && track->stream_attached && !track->stream_held;
    };
    ASSERT_TRUE(wait_for(playable));
    // A track can show before its stream is bound and let go, and the mixer
    // takes what its station's last update handed it: one whole update more
    // (the view waits for the station's lock), and the mixer plays it.
    const std::uint64_t updates = game_slot_calls(b, 7);
    ASSERT_TRUE(wait_for([&] { return game_slot_calls(b, 7) > updates && playable(); }));
    EXPECT_EQ(drained_bytes(b), 0u) << "the clock stands still";
    // 100,000,000 nanoseconds are 0.1 seconds, or 4800 frames and 19200 bytes, well within the
    // 24000 frames the ring holds.
    now += 100'000'000;
    EXPECT_TRUE(wait_for([&] { return drained_bytes(b) >= 4800 * 4; }));
    EXPECT_TRUE(wait_for([&] { return game_slot_calls(other, 7) > 2; })) << "the second thread updates the other block";
    // The clock stands still again. This pause gives the threads time to drain too much if they
    // were going to, and the exact count after the stop would show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop_game_audio();
    EXPECT_EQ(drained_bytes(b), 4800u * 4);
    const auto chunks = take_car_audio();
    // Updates before the clock moved may have left other chunks, so the test looks for the one
    // with 4800 stereo frames, which is 9600 samples.
    const auto heard = std::find_if(chunks.begin(), chunks.end(), [](const CarAudioChunk& c) { return c.samples.size() == 9600; });
    ASSERT_NE(heard, chunks.end());
    // The starting time of 1,000,000,000 plus the step of 100,000,000.
    EXPECT_EQ(heard->played_at, 1'100'000'000u);
    EXPECT_EQ(heard->silent_frames, 0u);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

} // namespace
} // namespace standin_game
