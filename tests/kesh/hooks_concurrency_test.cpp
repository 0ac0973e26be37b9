// The hooks and the text-lookup detour on the game's threads (update
// threads, the mixer, text readers) while the script thread prepares,
// renames and re-prepares station blocks, tunes between them and changes
// their song texts, and at last restores their slots and the lookup as the
// unload does (run under ThreadSanitizer by the linux-tsan preset).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "clock.h"
#include "game_fixture.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/station_block.h"
#include "kesh/text_lookup.h"
#include "station_audio.h"

namespace kesh_test {
namespace {

class HooksConcurrency : public GameTest {
protected:
    void TearDown() override {
        standin_game::stop_game_audio();
        publish_local_stations({});
        GameTest::TearDown();
    }
};

// Ten seconds of a constant from one second before now on.
void fill_queue(Station& station) {
    const std::uint64_t now = SampleClock::now();
    std::vector<std::int16_t> samples(2 * 48000 * 11, static_cast<std::int16_t>(station.id & 0x7FFF));
    std::lock_guard guard(station.lock);
    station.state.queue.release();
    station.state.queue_start = now - 48000;
    station.state.queue.push_back(samples);
}

StationRef station_with_audio(std::uint32_t id) {
    const StationRef station = new_station(id, true, "station " + std::to_string(id));
    fill_queue(*station);
    return station;
}

TEST_F(HooksConcurrency, BlocksArePreparedAndTunedWhileTheGamePlaysThem) {
    constexpr std::size_t STATIONS = 10;
    StationList stations;
    for (std::size_t i = 0; i < STATIONS; ++i) stations.push_back(station_with_audio(fresh_station_id()));
    publish_local_stations(stations);
    ASSERT_TRUE(standin_game::start_game_threads({3, 2, 2, 0}));

    std::vector<std::uint64_t> blocks;
    for (std::size_t i = 0; i < STATIONS; ++i) {
        const StationInfo info{std::nullopt, "Station " + std::to_string(i), stations[i]->id};
        const auto block = prepare_station_block(radio, info, standin_game::game_stations(), 5,
                                                 9000 + 1000 * static_cast<std::uint32_t>(i));
        ASSERT_TRUE(block) << i;
        blocks.push_back(*block);
        put_on_radio({*block});
        standin_game::tune_radio(*block);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < STATIONS; ++i) {
            const std::uint64_t b = blocks[i];
            standin_game::tune_radio(b);
            ASSERT_TRUE(set_song_texts(radio, stations[i]->id, "Title " + std::to_string(round), "Artist"));
            if ((i + round) % 3 == 0) standin_game::request_track_drop(b);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            // What the apply does for a station on the list: prepare it again (reuse).
            const StationInfo info{std::nullopt, "Renamed " + std::to_string(i), stations[i]->id};
            ASSERT_EQ(prepare_station_block(radio, info, standin_game::game_stations(), 5, 9000), b);
            EXPECT_EQ(standin_game::look_up_text(name_label_hash(label_number(*station_block_index(b)))),
                      info.name);
            call_game_function<void>(game_function::RESTART_EMITTER, b + block_field::EMITTER, 0.0);
        }
    }
    // The last tuned station plays: its ring is topped up by the game's threads.
    const std::uint64_t last = blocks.back();
    fill_queue(*stations.back()); // the game's threads may have run slowly meanwhile (under wine)
    standin_game::tune_radio(last);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!standin_game::track_of(last) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(standin_game::track_of(last));
    // Its ring may still hold half a second of what was pulled before the
    // queue was filled anew (silence, once the first queue ran out): the car
    // plays that first, at 48 kHz.
    standin_game::take_car_audio();
    // The game's threads run slowly while other tests load the machine: the
    // car is listened to until it plays the station, for 10 s at most.
    const auto heard_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t heard = 0;
    while (heard == 0 && std::chrono::steady_clock::now() < heard_until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const auto& chunk : standin_game::take_car_audio())
            if (chunk.station == last)
                heard += static_cast<std::size_t>(std::count(chunk.samples.begin(), chunk.samples.end(),
                                                             static_cast<std::int16_t>(stations.back()->id & 0x7FFF)));
    }
    EXPECT_GT(heard, 0u);
    EXPECT_GT(standin_game::text_lookups_made(), 0u);

    // The unload's part, with the game going on: nothing leads into the plug-in afterwards.
    for (const std::uint64_t block : list_station_blocks()) restore_hooked_slots(block);
    unhook_text_lookup();
    EXPECT_THAT(standin_game::check_unload(), ::testing::IsEmpty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    standin_game::stop_game_audio();

    EXPECT_TRUE(REAPPLY_RADIO.load());
}

} // namespace
} // namespace kesh_test
