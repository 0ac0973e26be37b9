// Tuning the car radio to one of the plug-in's stations through the game's
// script functions and its tuning functions.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/palvohook_control.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/tuning.h"
#include "radio_fixture.h"

namespace {

class CarRadio : public radio_test::RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        answer_script_functions();
    }
    void start_game_with(const standin_game::CarState& car) {
        standin_game::ImageOptions options;
        options.car = car;
        start_game(options);
        answer_script_functions();
    }
    static void answer_script_functions() {
        for (const std::uint64_t hash : standin_game::SCRIPT_FUNCTION_HASHES)
            palvohook_set_native(hash, standin_game::answer_native, nullptr);
    }
    // One of the plug-in's stations on the radio, playing.
    std::uint32_t station_on_radio() {
        const StationInfo info{std::nullopt, "Tuned", fresh_station_id()};
        // One apply is not enough: the game runs a frame in between, and the second apply finishes
        // the work that sets `applied`.
        radio.set_infos({info}, -3.0f);
        radio.apply();
        standin_game::run_game_frame(0);
        radio.apply();
        EXPECT_TRUE(radio.applied);
        // The tests count script calls from zero, so those of the setup are dropped here. The
        // answers are registered again right after, ready for the tuning.
        palvohook_reset();
        answer_script_functions();
        return info.id;
    }
    // The car's body, as the game's own code finds it.
    static std::uint64_t body() {
        // Same chain as the script side: the player's handle, the car from that handle, then the
        // body from the car. Handles are two words, copied out before the next call; the body
        // function takes the address of the car's handle, not its value.
        std::uint64_t* words = standin_game::answer_native(standin_game::SCRIPT_PLAYER, nullptr, 0, nullptr);
        const std::uint64_t player[3] = {words[0], words[1], 0};
        words = standin_game::answer_native(standin_game::SCRIPT_PLAYER_CAR, player, 3, nullptr);
        alignas(16) std::uint64_t car[2] = {words[0], words[1]};
        return call_game_function<std::uint64_t>(game_function::CAR_BODY, reinterpret_cast<std::uint64_t>(car));
    }
};

TEST_F(CarRadio, EitherTuningPathTunesTheCar) {
    for (const bool first_path : {true, false}) {
        SCOPED_TRACE(first_path ? "the body's own path" : "the car's radio");
        standin_game::CarState car;
        car.first_tuning_path = first_path;
        start_game_with(car);
        const std::uint32_t id = station_on_radio();
        EXPECT_TRUE(tune_car_radio(id));
        EXPECT_TRUE(log_lines().empty());
        // The tuning shows in the game only after a frame, so both reads come after this one.
        standin_game::run_game_frame(480);
        EXPECT_EQ(standin_game::tuned_station(), find_station_block(id));
        EXPECT_EQ(read_tuned_station(), id);
        // Player, car, then switching the radio on: the call at index 2 is the switch, and its
        // third argument is the 1 for on.
        EXPECT_EQ(palvohook_native_call_count(), 3u);
        std::uint64_t hash = 0;
        std::uint64_t args[4] = {};
        ASSERT_EQ(palvohook_native_call(2, &hash, args, 4), 3);
        EXPECT_EQ(hash, standin_game::SCRIPT_CAR_RADIO_ON);
        EXPECT_EQ(args[2], 1u);
    }
}

TEST_F(CarRadio, WithoutACarOrAStationObjectNothingOfTheGamesIsCalled) {
    standin_game::CarState walking;
    walking.in_car = false;
    start_game_with(walking);
    const std::uint32_t id = station_on_radio();
    EXPECT_FALSE(tune_car_radio(id));
    // Only the player and the car were asked for; the switch would have been the third call.
    EXPECT_EQ(palvohook_native_call_count(), 2u) << "the car radio is not switched on";
    EXPECT_TRUE(log_lines().empty()) << "no body was asked for";

    start_game_with({});
    palvohook_reset();
    answer_script_functions();
    // This id was never put on the radio, so no station object exists for it. The player is in a
    // car this time, and still the tuning stops after the same two calls.
    EXPECT_FALSE(tune_car_radio(fresh_station_id()));
    EXPECT_EQ(palvohook_native_call_count(), 2u);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(standin_game::tuned_station(), 0u);
}

TEST_F(CarRadio, ACarWithoutBodyOrRadioSaysSo) {
    standin_game::CarState no_body;
    no_body.has_body = false;
    start_game_with(no_body);
    EXPECT_FALSE(tune_car_radio(station_on_radio()));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"no body found for the car"});

    standin_game::CarState no_radio;
    // With the body's own path closed, the tuning has to go through the car's radio, which this
    // car lacks.
    no_radio.first_tuning_path = false;
    no_radio.has_radio = false;
    start_game_with(no_radio);
    EXPECT_FALSE(tune_car_radio(station_on_radio()));
    char expected[64];
    // The message names the body in lower-case hex without a prefix, so the test finds the same
    // body itself through body().
    std::snprintf(expected, sizeof expected, "no radio found in the car: body %llx",
                  static_cast<unsigned long long>(body()));
    EXPECT_EQ(log_lines(), std::vector<std::string>{expected});
    standin_game::run_game_frame(480);
    // value_or(0) also catches a lost block: with nothing tuned, both sides would be 0 and the
    // check would fail.
    EXPECT_NE(standin_game::tuned_station(), find_station_block(radio.infos[0].id).value_or(0));
}

} // namespace
