// The player's car with the tuning functions, and the sound table.
#include <gtest/gtest.h>

#include "driver.h"
#include "game_world.h"

namespace standin_game {
namespace {

using testing::call;
using testing::peek;

class CarAndSound : public ::testing::Test {
protected:
    // Every test starts from an image made with the default options, and the ASSERT stops a test
    // whose image could not be made before its body runs.
    void SetUp() override { ASSERT_TRUE(create_game_image().has_value()); }
    void TearDown() override { destroy_game_image(); }
};

// Runs the whole tuning sequence once per car state. With the third flag off, tune_car has to go
// through game function 27, and the fourth flag then decides whether that yields a radio. The
// first two flags off make tune_car give up earlier, for want of a car or of its body.
TEST_F(CarAndSound, TheCarRadioIsTunedByEitherPathOnTheNextFrame) {
    struct Case {
        const char* name;
        CarState car;
        bool tunes;
    };
    const Case cases[] = {
        {"first path", {true, true, true, true}, true},
        {"second path", {true, true, false, true}, true},
        {"not in a car", {false, true, true, true}, false},
        {"no body", {true, false, true, true}, false},
        {"no radio", {true, true, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already made an image, so it goes first; the car's state is passed in when the
        // new one is made.
        destroy_game_image();
        ImageOptions options;
        options.car = c.car;
        ASSERT_TRUE(create_game_image(options).has_value());
        const std::uint64_t station = game_stations().at(3);
        EXPECT_EQ(testing::tune_car(station), c.tunes);
        EXPECT_EQ(tuned_station(), 0u) << "only the next frame tunes";
        // A frame of zero length plays no audio but still carries out the pending tuning.
        run_game_frame(0);
        EXPECT_EQ(tuned_station(), c.tunes ? station : 0u);
        EXPECT_TRUE(game_problems().empty()) << game_problems().front();
    }
}

TEST_F(CarAndSound, ScriptFunctionsAnswerByHash) {
    std::uint64_t* player = answer_native(SCRIPT_PLAYER, nullptr, 0, nullptr);
    ASSERT_NE(player, nullptr);
    // A script answer is a handle of two words. Either word being nonzero makes it a handle, and
    // both zero mean there is none.
    EXPECT_TRUE(player[0] != 0 || player[1] != 0);
    const std::uint64_t args[3] = {player[0], player[1], 0};
    std::uint64_t* car = answer_native(SCRIPT_PLAYER_CAR, args, 3, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car[0] != 0 || car[1] != 0);
    // Changes the car in the running image, so the same player handle can be asked again without a
    // remake.
    set_car({.in_car = false});
    car = answer_native(SCRIPT_PLAYER_CAR, args, 3, nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car[0] | car[1], 0u);
    // An unknown hash gives a null pointer, unlike a known function with nothing to report, which
    // gives two zero words.
    EXPECT_EQ(answer_native(0x1234, nullptr, 0, nullptr), nullptr);
}

// Repeats the later half of tune_car but leaves out SCRIPT_CAR_RADIO_ON. Function 27 still returns
// a radio, so the missing step only shows when 29 is called: one problem is recorded and the next
// frame tunes nothing.
TEST_F(CarAndSound, TuningBeforeTheRadioIsSwitchedOnIsAProblem) {
    const std::uint64_t* player = answer_native(SCRIPT_PLAYER, nullptr, 0, nullptr);
    const std::uint64_t args[3] = {player[0], player[1], 0};
    const std::uint64_t* words = answer_native(SCRIPT_PLAYER_CAR, args, 3, nullptr);
    alignas(16) std::uint64_t car[2] = {words[0], words[1]};
    const std::uint64_t body = call<std::uint64_t>(22, reinterpret_cast<std::uint64_t>(car));
    const std::uint64_t radio = call<std::uint64_t>(27, body);
    ASSERT_NE(radio, 0u);
    alignas(16) std::uint32_t t = 0;
    call<void>(24, reinterpret_cast<std::uint64_t>(&t), std::uint64_t{8}, std::uint8_t{1});
    alignas(16) std::uint8_t buffer[64] = {};
    const auto buf = reinterpret_cast<std::uint64_t>(buffer);
    call<std::uint64_t>(28, buf, game_stations().at(3), t, std::uint64_t{8}, std::uint8_t{0}, std::uint8_t{1});
    call<void>(29, radio, buf, std::uint64_t{0});
    EXPECT_EQ(game_problems().size(), 1u);
    run_game_frame(0);
    EXPECT_EQ(tuned_station(), 0u);
}

TEST_F(CarAndSound, TheSoundTableHoldsTheOutsideAudioSoundOnce) {
    const auto find = [] {
        const std::uint64_t holder = call<std::uint64_t>(6, std::int32_t{1});
        const std::uint64_t bank = peek<std::uint64_t>(holder + 0x58);
        const std::uint64_t table = peek<std::uint64_t>(bank + 0x28);
        std::vector<std::uint32_t> found;
        // Entries are 8 bytes apart with the hash in the first four, and the result is the list of
        // matching indices, so a duplicate would show as a second element.
        for (std::uint32_t k = 0; k < peek<std::uint32_t>(bank + 0x1C); ++k)
            if (peek<std::uint32_t>(table + 8 * k) == 0xE32D8E20) found.push_back(k);
        return found;
    };
    const auto at = find();
    ASSERT_EQ(at.size(), 1u);
    // A sound code is the table index combined with 0x180000, so index 17 would be 0x180011. The
    // bare index must not resolve to the same hash.
    EXPECT_EQ(call<std::uint32_t>(8, at[0] | 0x180000u), 0xE32D8E20u);
    EXPECT_NE(call<std::uint32_t>(8, at[0]), 0xE32D8E20u) << "a code without the sound bits";
    EXPECT_EQ(call<std::uint64_t>(6, std::int32_t{3}), 0u);

    move_outside_audio_sound(17);
    EXPECT_EQ(find(), std::vector<std::uint32_t>{17});
    GameFaults faults;
    faults.no_outside_audio_sound = true;
    set_game_faults(faults);
    EXPECT_TRUE(find().empty());
}

TEST_F(CarAndSound, TheGameCanRefuseTheEndlessTrack) {
    GameFaults faults;
    faults.refuse_endless_track = true;
    set_game_faults(faults);
    // make_block returns 0 when game function 3 refuses. That refusal is an answer the game may
    // give, so it must not be recorded as a problem.
    EXPECT_EQ(testing::make_block(0x99), 0u);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
    set_game_faults({});
    EXPECT_NE(testing::make_block(0x98), 0u);
}

} // namespace
} // namespace standin_game
