// The worker's reload of 100 stations of 100 songs each, every song already in
// songs.tsv (nothing is decoded): the time from the message to the first
// publication (the stations with the songs the cache knows) and to the second
// (after every folder was read again), watched through STATIONS_GENERATION.
//
// Without a module file name the plug-in's folder is the current folder:
// palvoradio.ini there, palvoradio/songs.tsv and palvoradio/memory.tsv below
// it. The 10,000 song files are hard links of one short generated MP3.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "music_fixture.h"
#include "platform/platform.h"
#include "plugin/channel.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station.h"
#include "text.h"
#include "worker_thread.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int STATIONS = 100;
constexpr int SONGS_PER_STATION = 100;

// The song folders, and the plug-in's folder with palvoradio.ini naming them.
struct ReloadTree {
    fs::path music;
    fs::path plugin;
};

const ReloadTree& tree() {
    static const ReloadTree made = [] {
        const music_fixture::MusicSpec spec{music_fixture::Encoding::mp3, 44100, 2, 2 * 44100,
                                            music_fixture::Signal::tone};
        const auto song = music_fixture::music_file(spec);
        if (!song) {
            std::fprintf(stderr, "%s\n", music_fixture::unavailable_reason().c_str());
            std::exit(1);
        }
        const fs::path root = music_fixture::cache_folder() / "bench-reload";
        ReloadTree tree{root / "music", root / "plugin"};
        std::string ini;
        for (int s = 0; s < STATIONS; ++s) {
            const fs::path folder = tree.music / ("Station " + std::to_string(s));
            fs::create_directories(folder);
            for (int i = 0; i < SONGS_PER_STATION; ++i) {
                const fs::path file = folder / ("Track " + std::to_string(i) + ".mp3");
                if (fs::exists(file)) continue;
                std::error_code error;
                fs::create_hard_link(*song, file, error);
                if (error) fs::copy_file(*song, file);
            }
            ini += "[Station " + std::to_string(s) + "]\nfolder = " + path_to_utf8(folder) + "\n";
        }
        fs::create_directories(tree.plugin);
        if (!platform::write_whole_file(tree.plugin / "palvoradio.ini", ini)) {
            std::fprintf(stderr, "cannot write %s\n", path_to_utf8(tree.plugin / "palvoradio.ini").c_str());
            std::exit(1);
        }
        fs::current_path(tree.plugin);
        // The fallback station's folder would be the profile's Music: kept inside the tree.
        platform::set_env("USERPROFILE", path_to_utf8(tree.plugin));
        return tree;
    }();
    return made;
}

bool wait_until(const std::atomic<std::uint32_t>& value, std::uint32_t target, std::chrono::seconds limit) {
    const Clock::time_point until = Clock::now() + limit;
    while (value.load() - target > 0x80000000u) { // value < target, counting around
        if (Clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// The time to the first and the second publication after `start`.
struct Publications {
    double first_ms = 0;
    double second_ms = 0;
    bool seen = false;
};

Publications watch_publications(std::uint32_t before, Clock::time_point start) {
    Publications p;
    if (!wait_until(STATIONS_GENERATION, before + 1, std::chrono::seconds(30))) return p;
    p.first_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!wait_until(STATIONS_GENERATION, before + 2, std::chrono::seconds(30))) return p;
    p.second_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    p.seen = true;
    return p;
}

// Every configured station is published with all its songs.
bool all_stations_have_their_songs() {
    const StationList stations = snapshot_local_stations();
    if (stations.size() != STATIONS) return false;
    for (const StationRef& station : stations) {
        std::lock_guard guard(station->lock);
        if (station->state.songs->size() != SONGS_PER_STATION) return false;
    }
    return true;
}

void wait_idle() {
    while (PENDING_COMMANDS.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// songs.tsv made anew by one reload that reads every file: once per process.
double cold_reload_seconds() {
    static const double seconds = [] {
        tree();
        std::error_code ignored;
        fs::remove(fs::path("palvoradio") / "songs.tsv", ignored);
        publish_local_stations({});
        const Clock::time_point start = Clock::now();
        {
            WorkerThread worker(true);
            wait_idle();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }();
    return seconds;
}

void report(benchmark::State& state, double first_ms, double second_ms) {
    const double n = static_cast<double>(state.iterations());
    state.counters["first_publication_ms"] = first_ms / n;
    state.counters["second_publication_ms"] = second_ms / n;
    state.counters["cold_reload_s"] = cold_reload_seconds();
}

// Times one reload per iteration: `reload` sends it and gives the worker it
// started, if any, to be ended after the second publication.
template <typename Reload>
void time_reloads(benchmark::State& state, bool fresh, Reload reload) {
    double first = 0;
    double second = 0;
    for (auto _ : state) {
        if (fresh) publish_local_stations({});
        const std::uint32_t before = STATIONS_GENERATION.load();
        const Clock::time_point start = Clock::now();
        const std::unique_ptr<WorkerThread> started = reload();
        const Publications p = watch_publications(before, start);
        wait_idle();
        if (!p.seen || !all_stations_have_their_songs()) {
            state.SkipWithError("the reload did not publish every station with its songs");
            break;
        }
        first += p.first_ms;
        second += p.second_ms;
        state.SetIterationTime(p.second_ms / 1000);
    }
    report(state, first, second);
}

// At start-up: the worker starts with the Reload queued (it first reads
// songs.tsv and memory.tsv) and no station exists yet.
void BM_ReloadAtStartUp(benchmark::State& state) {
    cold_reload_seconds();
    time_reloads(state, true, [] { return std::make_unique<WorkerThread>(true); });
}
BENCHMARK(BM_ReloadAtStartUp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// On a running worker, with its cache loaded: `fresh` makes every station new
// (the reload builds them from the cache); otherwise the stations of the last
// reload are kept by name, as after an edit in the menu.
void BM_ReloadOnARunningWorker(benchmark::State& state, bool fresh) {
    cold_reload_seconds();
    WorkerThread worker(true);
    wait_idle();
    time_reloads(state, fresh, [&] {
        worker.send(worker_message::Reload{});
        return std::unique_ptr<WorkerThread>();
    });
}
BENCHMARK_CAPTURE(BM_ReloadOnARunningWorker, new_stations, true)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReloadOnARunningWorker, same_stations, false)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
