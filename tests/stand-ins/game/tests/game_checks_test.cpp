// What the game checks of the plug-in's side while it plays a station: the
// values written into the block, the track setup and the voices, the
// display table, the stream lock around the ring's positions, and game
// locks left held by a hook.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "game_fixture.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::all_problems;
using testing::peek;
using testing::poke;
using testing::problems_with;

// Each test makes the plug-in's side deviate in one way, runs a few frames, and looks for the
// matching text in the list of problems the game keeps. Hooks and BlockValues choose the
// deviation, and a run with everything right must leave the list empty. Problems pile up for as
// long as an image lives, so loops call remake to start each case with an empty list. The
// remaining tests cover the station's volume, the stream lock, and a mixer that must go on while a
// hook stands still.
class GameChecks : public testing::GameTest {};

TEST_F(GameChecks, AWrongValueOfThePluginsIsAProblem) {
    struct Case {
        const char* name;
        testing::Hooks hooks;
        testing::BlockValues values;
        const char* problem; // nullptr: none
    };
    // Every row but the first changes one value. The text is a fragment of the expected problem,
    // so it has to be specific enough not to match another one. The ring of 48000 bytes is half
    // the usual 96000. The last row matters because every ordered comparison with NaN is false, so
    // a plain test for too low or too high would let it through.
    const Case cases[] = {
        {"all right", {}, {}, nullptr},
        {"setup volume", {.setup_volume = -90.0f}, {}, "setup's 0x14C holds"},
        {"setup not finished", {.finish_setup = false}, {}, "never finished"},
        {"sides swapped", {.sides = {2, 1}}, {}, "has side 2, not 1"},
        {"0x651 left", {}, {.fresh = 1}, "0x651 is not 0"},
        {"0xE50", {}, {.distance = 1000.0}, "0xE50 does not hold"},
        {"half a ring", {}, {.ring_bytes = 48000}, "game function 20: a ring of 48000 bytes"},
        {"not looping", {}, {.loop = 0}, "loop 0 and 1 parts"},
        {"two parts", {}, {.parts = 2}, "loop 1 and 2 parts"},
        {"volume without the 10 dB", {}, {.volume = 5.0f}, "volume 5.0"},
        {"volume not a number", {}, {.volume = std::nanf("")}, "outside -50 to 0 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remake({});
        tuned_block(c.hooks, c.values);
        // Several frames are run although one match is expected, so a problem that lasts must be
        // reported once and not again in each frame.
        for (int frame = 0; frame < 4; ++frame) run_game_frame(480);
        if (c.problem == nullptr) {
            EXPECT_TRUE(game_problems().empty()) << all_problems();
        } else {
            EXPECT_EQ(problems_with(c.problem).size(), 1u) << all_problems();
        }
    }
}

TEST_F(GameChecks, AListRewrittenInTheOrderOfItsWritesIsNeverReadTorn) {
    // The plug-in shortens the list while a game thread reads it: the count
    // down to what stays, null addresses over the rest, the count at the new
    // length. A tail written before the count came down is read with its
    // null addresses.
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order ? "in order" : "the tail first");
        remake({});
        const std::uint64_t a = testing::make_block(0x1234);
        const std::uint64_t b = testing::make_block(0x1235);
        testing::hook_block(a);
        testing::hook_block(b);
        testing::list_blocks({a, b});
        run_game_frame(0);
        const std::uint64_t manager = radio_manager();
        // With the game's 8 stations in front, the two blocks are at indexes 8 and 9, and their
        // addresses are at 0x80 and 0x88 of the manager.
        const std::uint32_t game = static_cast<std::uint32_t>(game_stations().size());
        // The writes run while the list is being read, which is the only moment their order can be
        // noticed.
        meet_list_reader([&] {
            if (in_order) poke<std::uint32_t>(manager + 0x840, game);
            poke<std::uint64_t>(manager + 0x40 + 8 * game, 0);
            poke<std::uint64_t>(manager + 0x48 + 8 * game, 0);
            // In order, the count is 8 before and after the nulls. Otherwise it stays at 10, so
            // the reader still walks over both null addresses and reports each of them.
            poke<std::uint32_t>(manager + 0x840, in_order ? game : game + 2);
        });
        run_game_frame(480);
        if (in_order) EXPECT_TRUE(game_problems().empty()) << all_problems();
        else EXPECT_EQ(problems_with("is not a station with an emitter").size(), 2u) << all_problems();
    }
}

TEST_F(GameChecks, TheDisplayTableMustKeepItsCountCopyAndItsZeroEntry) {
    const std::uint64_t manager = radio_manager();
    // Setting the flag makes the game check the table again, and a frame of zero samples is enough
    // for that.
    const auto table_changed = [&] {
        poke<std::uint8_t>(manager + 0x978, 1);
        run_game_frame(0);
    };
    table_changed();
    EXPECT_TRUE(game_problems().empty()) << all_problems();

    poke<std::uint16_t>(manager + 0x12, 7);
    table_changed();
    EXPECT_EQ(problems_with("count at 0x12 is 7, its count at 0x10 8").size(), 1u) << all_problems();
    // Put back so the next step breaks one thing only.
    poke<std::uint16_t>(manager + 0x12, 8);

    const std::uint64_t table = peek<std::uint64_t>(manager + 0x8);
    // Entries are 24 bytes, so with 8 in use, index 8 starts at byte 192 and has to stay zero to
    // end the table.
    poke<std::uint32_t>(table + 24 * 8, 0x1234);
    table_changed();
    EXPECT_EQ(problems_with("no zero entry after its last").size(), 1u) << all_problems();
    poke<std::uint32_t>(table + 24 * 8, 0);
    // Entry 2 starts at byte 48, and its last 8 bytes at 64.
    poke<std::uint64_t>(table + 24 * 2 + 16, 1);
    table_changed();
    EXPECT_EQ(problems_with("display entry 2 does not end with 8 zero bytes").size(), 1u) << all_problems();
}

TEST_F(GameChecks, TheCarOutputsTheRingAtTheStationsVolume) {
    const std::uint64_t b = tuned_block({}, {.volume = -20.0f});
    take_car_audio();
    run_game_frame(480);
    const auto chunks = take_car_audio();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].station, b);
    // -20 dB is a factor of 10^(-20/20), or 0.1. The chunk holds the samples as taken from the
    // ring, and car_output applies the volume, so a taken sample of 1000 comes out as 100.
    EXPECT_FLOAT_EQ(chunks[0].volume, -20.0f);
    const auto taken = joined_samples(chunks);
    const auto output = car_output(chunks);
    // A fatal check, because the loop below indexes both vectors with one counter.
    ASSERT_EQ(output.size(), taken.size());
    EXPECT_EQ(taken[0], testing::pattern_left(0)) << "the recording is what the ring held";
    for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(output[i], std::lround(taken[i] * 0.1)) << "sample " << i;
}

TEST_F(GameChecks, PositionsWrittenWithoutTheStreamLockAreSeenAtTheNextTake) {
    struct Case {
        const char* name;
        bool lock_fill;
    };
    for (const Case c : {Case{"locked", true}, Case{"unlocked", false}}) {
        SCOPED_TRACE(c.name);
        remake({});
        tuned_block({.lock_fill = c.lock_fill});
        for (int frame = 0; frame < 3; ++frame) run_game_frame(480);
        // The fault is repeated over three frames and still reported once.
        EXPECT_EQ(problems_with("changed without the stream lock").size(), c.lock_fill ? 0u : 1u) << all_problems();
    }
    // A test's own set-up of the positions is the game's.
    remake({});
    const std::uint64_t b = tuned_block();
    // An empty ring whose position is 1000 bytes before its end. Both the top-up and the take of
    // 1920 bytes have to wrap around, and the fill must still come out as 94080.
    set_ring_positions(b, 95000, 0);
    EXPECT_EQ(peek<std::uint32_t>(b + 0xF44), 95000u);
    run_game_frame(480);
    EXPECT_EQ(peek<std::uint32_t>(b + 0xF48), 96000u - 480 * 4);
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

TEST_F(GameChecks, AGameLockLeftHeldByAHookIsAProblemAndFreed) {
    const std::uint64_t b = tuned_block({.release_stream_lock = false});
    const auto held = problems_with("returned with the game lock at");
    // How many reports there are is left open, but held[0] is read below, so there must be at
    // least one.
    ASSERT_FALSE(held.empty()) << all_problems();
    char lock[24];
    std::snprintf(lock, sizeof lock, "%#llx", static_cast<unsigned long long>(b + 0xF10));
    EXPECT_NE(held[0].find(lock), std::string::npos) << held[0];
    // The game went on: its mixer took the lock that was freed.
    const std::uint64_t before = drained_bytes(b);
    // A lock still held would keep the mixer from the ring, so draining another 1920 bytes shows
    // that it was freed.
    run_game_frame(480);
    EXPECT_EQ(drained_bytes(b), before + 480 * 4);
}

TEST_F(GameChecks, TheMixerDrainsWhileAStationsUpdateStandsStill) {
    const std::uint64_t b = tuned_block();
    ASSERT_TRUE(start_game_audio(1, 2));
    testing::stall_hooks(true);
    const auto wait_for = [](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    // Counted after the stall is switched on, so one more call means that a hook has been entered
    // since then.
    const std::uint64_t calls = testing::hook_calls(7) + testing::hook_calls(11);
    EXPECT_TRUE(wait_for([&] { return testing::hook_calls(7) + testing::hook_calls(11) > calls; }));
    const std::uint64_t drained = drained_bytes(b);
    // More than 19200 bytes, a tenth of a second of sound. A full ring holds five times that, so
    // it can be played without a refill from the stalled hook.
    EXPECT_TRUE(wait_for([&] { return drained_bytes(b) > drained + 4800 * 4; }))
        << "a hook holds the station's update, and the ring still plays";
    // The hooks are let go before the threads are stopped, so no update is left standing inside
    // one.
    testing::stall_hooks(false);
    stop_game_audio();
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

} // namespace
} // namespace standin_game
