// The plug-in's station on the stand-in game's radio through one whole life:
// attach, the first publication, the apply, the logo, tuning in, the song
// text and the car playing the station, tuning away, and the detach taking
// everything out of the game again. One life per process: STOP stays set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "game_image.h"
#include "game_world.h"
#include "host/palvohook_control.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "text.h"

namespace {

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        char line[1024];
        if (palvohook_log_line(i, line, sizeof line) >= 0) lines.emplace_back(line);
    }
    return lines;
}

bool logged(const std::string& line) {
    const std::vector<std::string> lines = log_lines();
    return std::find(lines.begin(), lines.end(), "palvoradio: " + line) != lines.end();
}

std::optional<standin_game::RadioStationView> our_station() {
    for (const auto& view : standin_game::radio_stations())
        if (!view.game_owned) return view;
    return std::nullopt;
}

bool car_heard_station(std::uint64_t station) {
    for (const auto& chunk : standin_game::take_car_audio())
        if (chunk.station == station && chunk.silent_frames == 0 &&
            std::any_of(chunk.samples.begin(), chunk.samples.end(), [](std::int16_t s) { return s != 0; }))
            return true;
    return false;
}

} // namespace

TEST(RadioRun, AStationFromItsFolderIntoTheCarAndOutOfTheGameAgain) {
    // Two short songs, so that the song changes while the car listens.
    const auto night = music_fixture::music_file({music_fixture::Encoding::mp3, 44100, 2, 44100 * 3,
                                                  music_fixture::Signal::tone, 440.0, 16, "Night Tone", "Palvo"});
    const auto day = music_fixture::music_file({music_fixture::Encoding::flac, 48000, 2, 48000 * 3,
                                                music_fixture::Signal::tone, 550.0, 16, "Day Tone", "Palvo"});
    if (!night || !day) GTEST_SKIP() << music_fixture::unavailable_reason();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palvoradio-radio-run-" + std::to_string(platform::current_process_id()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "music");
    std::filesystem::copy_file(*night, folder / "music" / "night.mp3");
    std::filesystem::copy_file(*day, folder / "music" / "day.flac");
    std::filesystem::current_path(folder); // the plug-in's files land here (no module file name)
    platform::set_env("USERPROFILE", path_to_utf8(folder));
    ASSERT_TRUE(platform::write_whole_file(folder / "palvoradio.ini",
                                           "[Night]\nfolder = " + path_to_utf8(folder / "music") + "\n"));

    const auto base = standin_game::create_game_image();
    ASSERT_TRUE(base);
    ASSERT_TRUE(standin_game::start_game_audio());
    palvohook_set_game_base(*base);
    palvohook_set_frame_rate(60);
    ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);

    // On the radio beside the game's eight, named, with its logo.
    EXPECT_TRUE(wait_for([] { return logged("1 stations on the radio beside the game's 8, listed true"); },
                         std::chrono::seconds(20)));
    EXPECT_TRUE(wait_for([] { return our_station() && our_station()->logo_known; }, std::chrono::seconds(10)));
    const auto station = our_station();
    ASSERT_TRUE(station && station->id);
    EXPECT_EQ(station->name, "Night");
    EXPECT_TRUE(station->on_wheel);

    // Tuned in: logged, the song's text in the game, the car plays it, and the next song is notified.
    standin_game::tune_radio(station->object);
    char tuned_in[64];
    std::snprintf(tuned_in, sizeof tuned_in, "tuned in to station %08x", static_cast<unsigned>(*station->id));
    EXPECT_TRUE(wait_for([&] { return logged(tuned_in); }, std::chrono::seconds(5)));
    EXPECT_TRUE(wait_for(
        [&] {
            const auto texts = standin_game::now_playing(station->object);
            return texts && (texts->title == "Night Tone" || texts->title == "Day Tone") && texts->artist == "Palvo";
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(wait_for([&] { return car_heard_station(station->object); }, std::chrono::seconds(10)));
    ASSERT_TRUE(wait_for([] { return palvohook_notification_count() >= 1; }, std::chrono::seconds(10)));
    char notification[256] = {};
    palvohook_notification(0, notification, sizeof notification);
    EXPECT_THAT(std::string(notification), ::testing::AnyOf("Palvo - Night Tone", "Palvo - Day Tone"));
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "palvoradio: " + std::string(tuned_in)), 1) << "once, not every pass";

    // Tuned away, it is taken off at the detach, and nothing leads into the plug-in any more.
    standin_game::tune_radio(standin_game::game_stations()[2]);
    EXPECT_TRUE(wait_for([] { return logged("tuned out"); }, std::chrono::seconds(5)));
    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    EXPECT_TRUE(logged("1 stations taken off the radio true"));
    EXPECT_EQ(standin_game::radio_list(), standin_game::game_stations());
    EXPECT_FALSE(standin_game::station_name(*station->id));
    EXPECT_THAT(standin_game::check_unload(), ::testing::IsEmpty());
    EXPECT_EQ(LIVE_THREADS.load(), 0u);

    standin_game::stop_game_audio();
    EXPECT_THAT(standin_game::game_problems(), ::testing::IsEmpty());
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("cannot"), std::string::npos) << line;
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
