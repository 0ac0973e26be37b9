// The hooked emitter slots of a station block against the stand-in game:
// the table copy, the track they set up, its voices, the drop of a track,
// and the audio the car plays through them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "clock.h"
#include "game_fixture.h"
#include "host/palvohook_control.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"
#include "kesh/station_block.h"
#include "kesh/text_lookup.h"
#include "platform/platform.h"
#include "station_audio.h"

namespace kesh_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Added to 0x5B this gives 0x7C, the channel the track setup test expects.
constexpr std::int32_t TUNED_CHANNEL = 0x21; // what the stand-in game keeps at 0x61C of the tuned station

// Returns the slots by value, so a copy taken before a call can be compared with the block's table
// after it.
std::array<std::uint64_t, EMITTER_VTABLE_SLOTS> table_copy(std::uint64_t block) {
    return peek<std::array<std::uint64_t, EMITTER_VTABLE_SLOTS>>(block + block_field::VTABLE_COPY);
}

// Entries are 8 bytes each, so slot 7 lies 56 bytes into the table. The base is read on each call
// because a test may make its image anew.
std::uint64_t game_slot(std::size_t slot) {
    return peek<std::uint64_t>(GAME_BASE.load() + game_offset::EMITTER_VTABLE + 8 * slot);
}

// The generation is printed in decimal and the id as eight hex digits, so id 0x5EA10000 reads
// "station 5ea10000". The plug-in's prefix is left out because log_lines() removes it.
std::string sound_line(std::uint32_t generation, std::uint32_t id, bool sides) {
    char line[96];
    std::snprintf(line, sizeof line, "sound %u for station %08x attached true, sides set %s", generation, id,
                  sides ? "true" : "false");
    return line;
}

using AudioHooks = GameTest;

// A refused install must change nothing: the emitter keeps the pointer it had and the block's
// table copy stays as it was.
TEST_F(AudioHooks, AnEmitterThatPointsAtAnotherTableIsNotHooked) {
    const std::uint64_t b = prepared_block();
    ASSERT_NE(b, 0u);
    const std::uint64_t emitter = b + block_field::EMITTER;
    const auto copy = table_copy(b);
    // The table of the game's own first station's emitter is another object's copy, not ours.
    for (const std::uint64_t other : {game_slot(0), b + block_field::VTABLE_COPY + 8, std::uint64_t{0}}) {
        // The three values are an entry of the game's table instead of the table's own address, an
        // address one slot into the copy, and null. Being near a known table is not enough; the
        // pointer has to match exactly.
        poke<std::uint64_t>(emitter, other);
        EXPECT_FALSE(install_emitter_hooks(b));
        EXPECT_EQ(peek<std::uint64_t>(emitter), other);
        EXPECT_EQ(table_copy(b), copy);
    }
    // Pointing at the game's table or at the copy, it is hooked (again).
    poke<std::uint64_t>(emitter, GAME_BASE.load() + game_offset::EMITTER_VTABLE);
    EXPECT_TRUE(install_emitter_hooks(b));
    // The second call meets an emitter that already points at the copy. It must succeed as well
    // and leave the same slots behind.
    EXPECT_TRUE(install_emitter_hooks(b));
    EXPECT_EQ(peek<std::uint64_t>(emitter), b + block_field::VTABLE_COPY);
    EXPECT_EQ(table_copy(b), copy);
}

// Restoring works on the entries of the copy, not on the emitter's pointer, so the game goes on
// calling through the block's table.
TEST_F(AudioHooks, RestoredSlotsLeadIntoTheGameAndTheRingIsNoLongerFilled) {
    const std::uint64_t b = prepared_block();
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    tune_and_run(b);
    ASSERT_TRUE(standin_game::track_of(b));
    // The track exists by now, so the game goes on taking audio from the ring after the restore
    // and a missing refill shows.
    restore_hooked_slots(b);

    const auto copy = table_copy(b);
    for (const std::size_t slot : {7, 11, 25}) EXPECT_EQ(copy[slot], game_slot(slot)) << slot;
    // Slot 0 is not one of the restored slots: it still holds the stub in the text block, which
    // therefore has to outlive the restore.
    EXPECT_EQ(copy[0], *ensure_text_block() + text_block_field::STUB);
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::EMITTER), b + block_field::VTABLE_COPY);

    // Both ring counters are noted after the restore, so the frames below are the only thing that
    // can move them.
    const std::uint32_t written = peek<std::uint32_t>(b + block_field::RING_WRITE);
    const std::uint32_t filled = peek<std::uint32_t>(b + block_field::RING_FILL);
    const std::uint64_t calls = standin_game::game_slot_calls(b, 7);
    for (int i = 0; i < 5; ++i) standin_game::run_game_frame(480);
    EXPECT_EQ(standin_game::game_slot_calls(b, 7), calls + 5);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::RING_WRITE), written);
    // A frame of 480 takes 480 * 4 = 1920 bytes, so five of them take 9600 bytes that nothing puts
    // back.
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::RING_FILL), filled - 5 * 480 * 4);
}

// With no activity and no generation the hook has nothing to do but hand the call on and return
// the game's result.
TEST_F(AudioHooks, AnIdleBlockWithoutATrackPassesStraightToTheGame) {
    const std::uint64_t b = prepared_block();
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    const std::uint64_t emitter = b + block_field::EMITTER;
    ASSERT_EQ(peek<std::int32_t>(b + block_field::ACTIVITY), -1);
    ASSERT_EQ(peek<std::uint32_t>(b + block_field::TRACK_GENERATION), 0u);
    const std::uint64_t calls = standin_game::game_slot_calls(b, 11);

    // The probe is on for this one call only, so whatever it records was caused by the hook.
    standin_game::set_call_probe(true);
    const std::uint32_t result = on_emitter_slot_11(emitter);
    standin_game::set_call_probe(false);
    // Slot 11 of the game gives the emitter's state: 1 with its endless track.
    EXPECT_EQ(result, 1u);
    EXPECT_THAT(standin_game::probed_calls(), IsEmpty());
    EXPECT_EQ(standin_game::game_slot_calls(b, 11), calls + 1);
    // The count of threads inside a hook has to be level again on the short way out too.
    EXPECT_EQ(IN_HOOK.load(), 0u);
}

// 77 stands for a generation left over from a track that is gone. Any value but 0 would do, since
// 0 is what a block without a track holds.
TEST_F(AudioHooks, AGenerationWithoutATrackReturnsToZero) {
    const std::uint64_t b = prepared_block();
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    poke<std::uint32_t>(b + block_field::TRACK_GENERATION, 77);
    on_emitter_slot_7(b + block_field::EMITTER);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::TRACK_GENERATION), 0u);
    EXPECT_FALSE(standin_game::track_of(b));
}

// The fault the game is made with and what must follow from it: the mark on the second side and
// the word at the end of the log line. The first side is marked 1 in every case.
struct VoiceCase {
    standin_game::VoiceFault fault;
    std::uint8_t second_side;
    bool sides;
    // GoogleTest finds this by argument lookup and prints the fault's number as the parameter.
    friend void PrintTo(const VoiceCase& c, std::ostream* os) { *os << static_cast<int>(c.fault); }
};

class TrackSetup : public GameTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(TrackSetup, TheTunedBlockGetsATrackOnItsStreamWithItsSidesMarked) {
    standin_game::ImageOptions options;
    options.faults.voices = GetParam().fault;
    // SetUp has already made a game with default options. It is replaced here, before the block is
    // prepared, because the block belongs to the image it was prepared in.
    make_game(options);
    const std::uint64_t b = prepared_block("Night Owl", 0x0005);
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    // The counter is shared by the whole process and other tests raise it too, so the test
    // compares with its value just before the tune.
    const std::uint32_t before = TRACK_GENERATION.load();
    tune_and_run(b);

    const auto track = standin_game::track_of(b);
    ASSERT_TRUE(track);
    const std::uint32_t generation = peek<std::uint32_t>(b + block_field::TRACK_GENERATION);
    EXPECT_EQ(generation, before + 1);
    EXPECT_TRUE(track->stream_attached);
    EXPECT_FALSE(track->stream_held);
    EXPECT_EQ(track->sides[0], 1u);
    EXPECT_EQ(track->sides[1], GetParam().second_side);
    // Exactly one line is expected, so a setup that logged twice or was run twice would fail here.
    EXPECT_THAT(log_lines(), ElementsAre(sound_line(generation, last_info.id, GetParam().sides)));

    // The namespace is needed: the test fixture in this file is called TrackSetup as well.
    const standin_game::TrackSetup& setup = track->setup;
    EXPECT_EQ(setup.volume, -100.0f);
    EXPECT_NE(setup.mix_group, 0u);
    EXPECT_EQ(setup.priority, 2u);
    EXPECT_THAT(setup.categories, ElementsAre(0x01E2u));
    EXPECT_EQ(setup.slot_value, 0x0005u);
    EXPECT_EQ(setup.setup_byte, peek<std::uint8_t>(GAME_BASE.load() + game_offset::SETUP_BYTE));
    // The sum is kept to one byte. Here 0x21 + 0x5B = 0x7C, which fits without wrapping.
    EXPECT_EQ(setup.channel, (TUNED_CHANNEL + 0x5B) & 0xFF);
    EXPECT_EQ(setup.channel_end, 0xFFu);
    // Only this bit is checked; the other flags may have any value.
    EXPECT_EQ(setup.flags & 0x20, 0x20);
    EXPECT_TRUE(setup.finished);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::TRACK_ACTIVITY), static_cast<std::uint32_t>(TUNED_CHANNEL));
    // The ring was filled at once, and is kept full.
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::RING_FILL), 96000u - 480 * 4);
    standin_game::run_game_frame(480);
    // The full ring is 96000 bytes, or 24000 frames of 4 bytes. The hook tops up from 94080 to
    // 96000 and the game then takes 1920, so the fill reads 94080 after each frame.
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::RING_FILL), 96000u - 480 * 4);
    // One track per emitter: later frames keep it.
    EXPECT_EQ(standin_game::track_of(b)->track, track->track);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::TRACK_GENERATION), generation);
}

INSTANTIATE_TEST_SUITE_P(Voices, TrackSetup,
                         ::testing::Values(VoiceCase{standin_game::VoiceFault::none, 2, true},
                                           VoiceCase{standin_game::VoiceFault::second_voice_other_kind, 0, false},
                                           VoiceCase{standin_game::VoiceFault::second_voice_missing, 0, false}));

// A drop is not repaired by the hooks themselves. They clear the block's track fields and raise
// REAPPLY_RADIO, and the next apply has to start the emitter again.
TEST_F(AudioHooks, ATrackTheGameDropsAsksForANewApplyAndNoTrackIsMadeWithoutTheEndlessOne) {
    const std::uint64_t b = prepared_block();
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    tune_and_run(b);
    ASSERT_TRUE(standin_game::track_of(b));
    // Clears the log line of the track setup, so that only what the drop logs is compared below.
    palvohook_reset();

    standin_game::request_track_drop(b);
    standin_game::run_game_frame(480);
    EXPECT_TRUE(REAPPLY_RADIO.load());
    // The hook still passes slot 25 on to the game, once for the one drop.
    EXPECT_EQ(standin_game::game_slot_calls(b, 25), 1u);
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::TRACK_REFERENCE), 0u);
    EXPECT_THAT(log_lines(), ElementsAre("the game dropped the track of a station: it gets a new one"));
    // The emitter is back to its state without an endless track: the hooks
    // make no track, and the block's generation is gone.
    for (int i = 0; i < 3; ++i) standin_game::run_game_frame(480);
    EXPECT_FALSE(standin_game::track_of(b));
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::TRACK_GENERATION), 0u);
    EXPECT_EQ(IN_HOOK.load(), 0u);
}

// The car plays a station's queue through the hooks and pull_station_audio:
// every frame once, in order, on both sides.
class CarAudio : public GameTest {
protected:
    // The published stations and the test clock belong to the process, not to the game image, and
    // would otherwise reach the next test.
    void TearDown() override {
        publish_local_stations({});
        platform::set_monotonic_clock_for_tests({});
        GameTest::TearDown();
    }
    // Sets the time to a number of 48 kHz frames after the start: 480 frames are 10,000,000 ns.
    // Multiplying before dividing keeps the fraction of a millisecond. The time then stands still
    // until the next call.
    void set_clock(std::uint64_t frames) {
        const std::uint64_t ns = start_ns_ + frames * 1'000'000'000ull / 48000;
        platform::set_monotonic_clock_for_tests([ns] { return ns; });
    }
    std::uint64_t start_ns_ = 0;
};

// Values run from 1 to 30000, so a pattern sample is never 0 and cannot be taken for silence, and
// its negative fits 16 bits as well.
std::int16_t pattern(std::uint64_t frame) {
    return static_cast<std::int16_t>(frame % 30000 + 1);
}

TEST_F(CarAudio, EveryFrameOfTheStationsQueueOnceInOrder) {
    // The sample clock is read once before start_ns_ is taken, so the time frozen below is not
    // earlier than that first reading.
    SampleClock::now();
    start_ns_ = platform::monotonic_nanos();
    set_clock(0);
    const std::uint64_t now0 = SampleClock::now();

    const std::uint32_t id = fresh_station_id();
    const StationRef station = new_station(id, true, "Night Owl");
    {
        // The lock covers the filling of the queue and is released at the end of this scope,
        // before the station is published.
        std::lock_guard guard(station->lock);
        std::vector<std::int16_t> samples;
        // The queue runs from one second before now0 to five seconds after it. That covers the
        // 24000 frames the first fill reaches back and the 72000 frames the loop below plays.
        const std::uint64_t first = now0 - 48000;
        for (std::uint64_t f = first; f < now0 + 240000; ++f) {
            samples.push_back(pattern(f));
            // The second side is the negative of the first, so swapped or doubled sides would
            // show.
            samples.push_back(static_cast<std::int16_t>(-pattern(f)));
        }
        station->state.queue_start = first;
        station->state.queue.push_back(samples);
    }
    publish_local_stations({station});

    last_info = StationInfo{std::nullopt, "Night Owl", id};
    // Prepared here and not through prepared_block(), because the block must carry the id of the
    // station whose queue was filled.
    const auto b = prepare_station_block(radio, last_info, standin_game::game_stations(), 5, 9000);
    ASSERT_TRUE(b);
    put_on_radio({*b});
    // Throws away what the car played before the tune.
    standin_game::take_car_audio();
    standin_game::tune_radio(*b);
    constexpr std::uint32_t FRAMES = 480;
    for (std::uint64_t i = 1; i <= 150; ++i) {
        // The clock moves first, so the first game frame already runs at now0 + 480. That is where
        // the FRAMES in the expected start comes from.
        set_clock(i * FRAMES);
        standin_game::run_game_frame(FRAMES);
    }

    std::vector<std::int16_t> heard;
    std::uint32_t silent = 0;
    for (const auto& chunk : standin_game::take_car_audio()) {
        if (chunk.station != *b) continue;
        silent += chunk.silent_frames;
        heard.insert(heard.end(), chunk.samples.begin(), chunk.samples.end());
    }
    EXPECT_EQ(silent, 0u);
    // 150 frames of 480 with two samples each make 144000 samples.
    ASSERT_EQ(heard.size(), 2u * 150 * FRAMES);
    // The first fill reaches back half a second from the moment of the tune.
    EXPECT_EQ(heard[0], pattern(now0 + FRAMES - 24000));
    // Frame f must be the one f places after the first, so a frame lost or played twice shifts all
    // that follow, and the assert stops at the first wrong one.
    for (std::size_t f = 0; f < heard.size() / 2; ++f) {
        ASSERT_EQ(heard[2 * f], pattern(now0 + FRAMES - 24000 + f)) << f;
        ASSERT_EQ(heard[2 * f + 1], -heard[2 * f]) << f;
    }
}

} // namespace
} // namespace kesh_test
