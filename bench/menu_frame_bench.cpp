// One frame of the open menu, as run_menu_frame runs it on the script thread
// with the drawing through a host that does nothing: the list with 100 own
// stations (a key each frame, so each frame rebuilds the entries and rows,
// or no key with the 250 ms rebuild due), and the folder browser on a
// folder of 20,000 entries (the cursor moving, and the listing itself).
// Reported: the median and the 99th percentile of one frame, in
// microseconds; the goal is below 1000 at the 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "menu.h"
#include "menu_browser.h"
#include "platform/platform.h"
#include "station.h"
#include "timetable.h"

namespace {

void PALVO_CALL no_rect(float, float, float, float, std::uint32_t) {}
void PALVO_CALL no_text(const char*, float, float, float, std::uint32_t, std::int32_t) {}
void PALVO_CALL no_block(std::uint32_t) {}

HostApi drawing_host() {
    HostApi host;
    host.drawRect = no_rect;
    host.drawText = no_text;
    host.blockGameInput = no_block;
    return host;
}

constexpr std::uint64_t SONG_FRAMES = 48000 * 200;

// 100 configured stations with two folders each, all loaded with 300 songs.
void publish_hundred_stations() {
    Settings settings;
    StationList own;
    for (std::uint32_t i = 0; i < MAX_STATIONS; ++i) {
        const std::string name = "Station number " + std::to_string(i);
        const std::string folder = "D:\\Music\\Station " + std::to_string(i);
        settings.stations.push_back(StationConfig{name, {folder, folder + "\\More"}, std::nullopt});
        std::vector<Song> songs;
        for (int k = 0; k < 300; ++k)
            songs.push_back(Song{folder + (k % 2 ? "\\More\\" : "\\") + "song " + std::to_string(k) + ".mp3",
                                 "Title " + std::to_string(k), "Artist", SONG_FRAMES});
        StationRef station = new_station(i + 1, true, name);
        {
            std::lock_guard guard(station->lock);
            set_songs(station->state, songs, i, {}, 0);
        }
        own.push_back(station);
    }
    publish_settings(settings);
    publish_local_stations(own);
}

struct Times {
    std::vector<double> micros;
    void report(benchmark::State& state) {
        std::sort(micros.begin(), micros.end());
        if (micros.empty()) return;
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
};

template <typename Frame, typename Setup = void (*)()>
void time_frames(benchmark::State& state, Frame frame, Setup setup = [] {}) {
    Times times;
    for (auto _ : state) {
        state.PauseTiming();
        setup();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    times.report(state);
}

// A frame each with Down, then Up, and so on: the cursor moves and comes back.
void time_frames_up_and_down(benchmark::State& state, MenuState& menu, const HostApi& host) {
    KeyInput down, up;
    down.pressed = {0x28};
    up.pressed = {0x26};
    bool going_down = true;
    time_frames(state, [&] {
        run_menu_frame_with(menu, going_down ? down : up, &host);
        going_down = !going_down;
    });
}

MenuState open_menu(const HostApi& host) {
    MenuState menu;
    KeyInput keys;
    keys.pressed = {current_settings()->menu_key};
    run_menu_frame_with(menu, keys, &host);
    return menu;
}

void BM_MenuFrameListWithAKey(benchmark::State& state) {
    publish_hundred_stations();
    const HostApi host = drawing_host();
    MenuState menu = open_menu(host);
    menu.left_selection = 50;
    time_frames_up_and_down(state, menu, host);
}
BENCHMARK(BM_MenuFrameListWithAKey)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameListRebuildDue(benchmark::State& state) {
    publish_hundred_stations();
    const HostApi host = drawing_host();
    MenuState menu = open_menu(host);
    menu.left_selection = 99;
    const KeyInput none;
    time_frames(state, [&] {
        menu.rows_built_at.reset();
        run_menu_frame_with(menu, none, &host);
    });
}
BENCHMARK(BM_MenuFrameListRebuildDue)->Unit(benchmark::kMicrosecond);

// The selected station holds 20,000 songs in its two folders: its folder
// rows count them on every rebuild.
void BM_MenuFrameListLargeStation(benchmark::State& state) {
    publish_hundred_stations();
    {
        const StationRef big = snapshot_local_stations()[50];
        std::vector<Song> songs;
        for (int k = 0; k < 20000; ++k)
            songs.push_back(Song{std::string("D:\\Music\\Station 50") + (k % 2 ? "\\More\\" : "\\") + "Album " +
                                     std::to_string(k / 20) + "\\song " + std::to_string(k) + ".mp3",
                                 "Title", "Artist", SONG_FRAMES});
        std::lock_guard guard(big->lock);
        set_songs(big->state, songs, 1, {}, 0);
    }
    const HostApi host = drawing_host();
    MenuState menu = open_menu(host);
    menu.left_selection = 50;
    menu.focus_right = true;
    time_frames_up_and_down(state, menu, host);
}
BENCHMARK(BM_MenuFrameListLargeStation)->Unit(benchmark::kMicrosecond);

// A folder of 20,000 entries: 2,000 folders and 18,000 pictures.
std::filesystem::path big_folder() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("palvoradio-menu-bench-" + std::to_string(platform::current_process_id()));
    if (std::filesystem::exists(folder / "done")) return folder;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "entry " + std::to_string(i);
        if (i % 10 == 0) std::filesystem::create_directory(folder / name);
        else std::ofstream(folder / (name + ".png")).put('x');
    }
    std::ofstream(folder / "done").put('x');
    return folder;
}

void BM_MenuFrameBrowserCursor(benchmark::State& state) {
    publish_hundred_stations();
    const std::filesystem::path folder = big_folder();
    const HostApi host = drawing_host();
    MenuState menu = open_menu(host);
    menu.last_browsed = folder;
    open_browser(menu, true, MenuScreen::BrowseLogo{"Station number 0", {}});
    menu.screen.browser()->cursor = 10000;
    time_frames_up_and_down(state, menu, host);
    state.counters["lines"] = static_cast<double>(menu.screen.browser()->entries.size());
}
BENCHMARK(BM_MenuFrameBrowserCursor)->Unit(benchmark::kMicrosecond);

// The frame in which Enter lists the folder: one level read and sorted.
void BM_MenuFrameBrowserListing(benchmark::State& state) {
    publish_hundred_stations();
    const std::filesystem::path folder = big_folder();
    const HostApi host = drawing_host();
    MenuState menu = open_menu(host);
    KeyInput right;
    right.pressed = {0x27};
    time_frames(
        state, [&] { run_menu_frame_with(menu, right, &host); },
        [&] {
            menu.screen = MenuScreen::BrowseLogo{"Station number 0", {}};
            FolderBrowser& browser = *menu.screen.browser();
            browser.logo_mode = true;
            browser.entries = {BrowserEntry{BrowserEntryKind::Folder, folder}};
            browser.cursor = 0;
        });
}
BENCHMARK(BM_MenuFrameBrowserListing)->Unit(benchmark::kMillisecond);

} // namespace
