#pragma once
// The game layer's tests against the stand-in game: a fresh game image for
// each test, checked by the plug-in's build check, and a test that fails on
// anything the game tripped over.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "game/game_image.h"
#include "game/game_world.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "station.h"

namespace kesh_test {

// What the plug-in stores as the station audio callback in these tests: it
// hands on to pull_station_audio.
void forward_to_station_audio(std::uint32_t id, std::uint32_t generation, std::int16_t* out,
                                         std::uint64_t count);

class GameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the image anew with these options (the plug-in's text lookup state is forgotten with it).
    void make_game(const standin_game::ImageOptions& options = {});

    // A station id no other test of this process uses.
    static std::uint32_t fresh_station_id();
    // The log lines since the test began, without the "palvoradio: " prefix.
    static std::vector<std::string> log_lines();
    static std::uint64_t base() { return GAME_BASE.load(); }

    // A block prepared for a new station with the game's own stations; fails the test when it is none.
    std::uint64_t prepared_block(const std::string& name = "Night Owl", std::optional<std::uint16_t> slot = 5);
    // Adds blocks to the radio list as the plug-in's apply does, and lets the
    // emitter play (game function 4).
    static void put_on_radio(const std::vector<std::uint64_t>& blocks);
    // Tunes the car radio on the next frame and runs that frame.
    static void tune_and_run(std::uint64_t station, std::uint32_t frames = 480);

    RadioState radio;
    StationInfo last_info;
};

// Reads a value at an address the test knows is readable.
template <class T>
T peek(std::uint64_t address) {
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}
template <class T>
void poke(std::uint64_t address, T value) {
    std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

} // namespace kesh_test
