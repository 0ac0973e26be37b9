// Busy states and faults a test switches on in the game.
#include <chrono>
#include <thread>

#include "game_fixture.h"
#include "game_memory.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::all_problems;
using testing::peek;

class Faults : public testing::GameTest {};

// Without tune_car, being busy is the only reason for the station to play. Its ring must drain as
// usual while the car's output names no station.
TEST_F(Faults, ABusyStationThatIsNotTunedPlaysUnheard) {
    const std::uint64_t b = testing::make_block(0x1234);
    testing::hook_block(b);
    testing::list_blocks({b});
    run_game_frame(0);
    testing::restart(b);
    set_station_busy(b, true);
    // Any value but -1 here makes the hooks set up a track.
    EXPECT_NE(peek<std::int32_t>(b + 0x61C), -1);
    // Discards what earlier frames left, so the single chunk counted below belongs to the
    // 480-frame run.
    take_car_audio();
    run_game_frame(480);
    EXPECT_TRUE(track_of(b).has_value()) << "the hooks give a busy station its track";
    // Each frame takes 4 bytes, so 480 frames drain 1920.
    EXPECT_EQ(drained_bytes(b), 480u * 4);
    const auto chunks = take_car_audio();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].station, 0u) << "the car's radio is off";
    set_station_busy(b, false);
    EXPECT_EQ(peek<std::int32_t>(b + 0x61C), -1);
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

TEST_F(Faults, TheGameDropsATrackByItselfAfterItPlayedSoLong) {
    ImageOptions options;
    options.faults.drop_tracks_after_frames = 1000;
    remake(options);
    const std::uint64_t b = tuned_block();
    // 960 frames stay under the limit of 1000, so nothing is dropped yet; the 480 after that pass
    // it.
    run_game_frame(960);
    EXPECT_EQ(testing::hook_calls(25), 0u);
    run_game_frame(480); // 1440 frames played: the drop comes with the next frame's bookkeeping
    run_game_frame(0);
    EXPECT_EQ(testing::hook_calls(25), 1u);
    // The driver's hook for slot 25 clears this pointer, so zero shows that the drop went through
    // the hook.
    EXPECT_EQ(peek<std::uint64_t>(b + 0xBC0), 0u);
    EXPECT_FALSE(track_of(b).has_value());
    run_game_frame(4800);
    EXPECT_EQ(testing::hook_calls(25), 1u) << "once per track";
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

// The hook reads the ring positions without the stream lock and waits only when it publishes them.
// Holding that lock therefore catches a game thread inside the hook, which the counters must show
// until the stall ends.
TEST_F(Faults, AStalledRingKeepsTheNextTopUpInsideTheHook) {
    const std::uint64_t b = tuned_block();
    ASSERT_TRUE(start_game_audio());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ring_stall_released_at(), 0u);
    ASSERT_TRUE(stall_ring(b, 300));
    EXPECT_EQ(station_updates_waiting_for_locks(), 1u);
    EXPECT_EQ(testing::hooks_running(), 1u) << "a game thread waits for the stream lock inside the hook";
    EXPECT_EQ(ring_stall_released_at(), 0u);
    // Longer than the 300 ms stall, so the release must have happened by the time of the next
    // checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_NE(ring_stall_released_at(), 0u);
    EXPECT_EQ(station_updates_waiting_for_locks(), 0u);
    // Stops the audio before the fill level is read.
    stop_game_audio();
    EXPECT_GT(peek<std::uint32_t>(b + 0xF48), 0u) << "the ring is topped up again";
    // An address that is no station's block is refused.
    EXPECT_FALSE(stall_ring(0x1000, 10));
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

TEST_F(Faults, TheSampleTextCanBeMissing) {
    EXPECT_EQ(look_up_text(0xF3992334), "Radio");
    GameFaults faults;
    faults.no_sample_text = true;
    set_game_faults(faults);
    EXPECT_EQ(look_up_text(0xF3992334), std::nullopt);
    EXPECT_EQ(station_name(default_game_stations()[1].id), "Talk Back") << "other texts stay";
    set_game_faults({});
    EXPECT_EQ(look_up_text(0xF3992334), "Radio");
}

TEST_F(Faults, MemoryCallsFailAtAFunctionAsTheSystemFailsThem) {
    const std::uint64_t lookup = function_address(TEXT_LOOKUP);
    const std::uint64_t lock = function_address(17);
    // Returns the number of bytes copied, so a partial read shows as a smaller count.
    const auto reads = [](std::uint64_t at, std::size_t size) {
        std::uint8_t bytes[32];
        return platform::read_memory(at, bytes, size);
    };
    const auto protects = [&] {
        platform::Protection old = platform::Protection::none;
        const bool changed = platform::protect(lookup, 16, platform::Protection::read_write_execute, &old);
        // Restores the protection only after a successful change, so the probe leaves the page as
        // it found it.
        if (changed) platform::protect(lookup, 16, old);
        return changed;
    };
    EXPECT_EQ(reads(lock, 8), 8u);
    EXPECT_TRUE(protects());

    ImageOptions options;
    options.faults.short_read_function = 17;
    options.faults.refused_protection = TEXT_LOOKUP;
    remake(options);
    // The read comes up one byte short: 8 requested bytes give 7, while a request for 7 is met in
    // full.
    EXPECT_EQ(reads(lock, 8), 7u) << "a partial copy";
    EXPECT_EQ(reads(lock, 7), 7u);
    EXPECT_EQ(reads(function_address(18), 8), 8u);
    EXPECT_FALSE(protects());
    // Rounds down to the start of function 18's 4096-byte page, showing that the refusal does not
    // reach other code.
    EXPECT_TRUE(platform::protect(function_address(18) & ~0xFFFull, 16, platform::Protection::read_execute));

    set_game_faults({});
    EXPECT_EQ(reads(lock, 8), 8u);
    EXPECT_TRUE(protects());
    options.faults.short_read_function = TEXT_LOOKUP;
    set_game_faults(options.faults);
    // Both faults now apply to the same function, as refused_protection is still set in these
    // options.
    EXPECT_EQ(reads(lookup, 16), 15u);
    EXPECT_FALSE(protects());
    destroy_game_image();
    EXPECT_EQ(reads(reinterpret_cast<std::uint64_t>(&options), 8), 8u) << "the failures end with the image";
}

} // namespace
} // namespace standin_game
