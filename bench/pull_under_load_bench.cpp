// The game's pull on a loaded machine: a million pulls of a game-sized block
// (1024 frames) with 12 threads beside them that only burn the processor, so
// that whoever holds a station's mutex is taken off the processor now and
// then. Once while the worker's installs of song lists (set_library_songs of
// a 2,000-song list, two lists in turn, so that each one installs) hold the
// pulled station's mutex, once while the player fills ten queues from empty
// (new stations whenever they are full), and once with nothing beside the
// pulls but the busy threads. The longest pull tells how long a pull waited
// for the mutex; each holder's work under it is all there is to wait for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "config.h"
#include "player_fixture.h"
#include "song_list.h"

namespace {

using namespace player_fixture;

constexpr std::uint64_t PULL_SAMPLES = 2 * 1024;
constexpr int PULLS = 1000000;
constexpr int BUSY_THREADS = 12;
constexpr std::size_t LIST_SONGS = 2000;

// Threads that spin until they are told to stop.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 1000; ++k) x = x * 6364136223846793005ull + 1;
                    benchmark::DoNotOptimize(x);
                }
            });
    }
    ~BusyThreads() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

std::vector<Song> song_list(int variant) {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < LIST_SONGS; ++i) {
        const std::string n = std::to_string(i);
        songs.push_back(Song{"D:/Music/Some Artist/Some Album/" + n + " - A Song Title.mp3", "A Song Title " + n,
                             "Some Artist " + std::to_string(variant), 180 * 48000 + i});
    }
    return songs;
}

// Pulls station after station of the list; gives the times in nanoseconds, sorted.
std::vector<std::uint32_t> pull_a_million(const std::function<StationList()>& stations) {
    std::vector<std::uint32_t> nanos;
    nanos.reserve(PULLS);
    std::vector<std::int16_t> out(PULL_SAMPLES);
    StationList list = stations();
    for (int i = 0; i < PULLS; ++i) {
        if (i % 1000 == 0) list = stations();
        const Station& station = *list[static_cast<std::size_t>(i) % list.size()];
        const Clock::time_point t0 = Clock::now();
        pull_station_audio(station.id, 1, out.data(), out.size());
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        nanos.push_back(static_cast<std::uint32_t>(
            std::min<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count(), UINT32_MAX)));
    }
    std::sort(nanos.begin(), nanos.end());
    return nanos;
}

void report(benchmark::State& state, const std::vector<std::uint32_t>& nanos) {
    const auto at = [&](double q) {
        return static_cast<double>(nanos[std::min(nanos.size() - 1, static_cast<std::size_t>(nanos.size() * q))]);
    };
    state.counters["pulls"] = static_cast<double>(nanos.size());
    state.counters["median_ns"] = at(0.5);
    state.counters["p99.9_ns"] = at(0.999);
    state.counters["p99.99_ns"] = at(0.9999);
    state.counters["max_us"] = static_cast<double>(nanos.back()) / 1000;
}

void BM_PullBesideBusyThreads(benchmark::State& state) {
    const StationList stations = publish_listened_stations(1, 1);
    std::vector<std::uint32_t> nanos;
    for (auto _ : state) {
        BusyThreads busy(BUSY_THREADS);
        nanos = pull_a_million([&] { return stations; });
    }
    publish_local_stations({});
    report(state, nanos);
}
BENCHMARK(BM_PullBesideBusyThreads)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PullWhileListsAreInstalled(benchmark::State& state) {
    const StationList stations = publish_listened_stations(1, 1);
    Station& station = *stations.front();
    const StationConfig config{};
    const std::vector<Song> lists[2] = {song_list(0), song_list(1)};
    std::atomic<bool> done{false};
    std::atomic<int> installs{0};
    std::vector<std::uint32_t> nanos;
    for (auto _ : state) {
        BusyThreads busy(BUSY_THREADS);
        std::thread installer([&] {
            for (int i = 0; !done.load(); ++i) {
                set_library_songs(station, config, lists[i % 2], {});
                installs.fetch_add(1);
            }
        });
        nanos = pull_a_million([&] { return stations; });
        done.store(true);
        installer.join();
    }
    publish_local_stations({});
    state.counters["installs"] = installs.load();
    report(state, nanos);
}
BENCHMARK(BM_PullWhileListsAreInstalled)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PullWhileThePlayerFillsTenQueues(benchmark::State& state) {
    songs();
    std::vector<std::uint32_t> nanos;
    std::uint32_t next_id = 100;
    for (auto _ : state) {
        PlayerThread player;
        BusyThreads busy(BUSY_THREADS);
        StationList stations = publish_listened_stations(next_id, 10);
        nanos = pull_a_million([&] {
            // New stations when the player has filled these.
            if (queues_reach(stations, NEARLY_FULL_FRAMES)) {
                next_id += 10;
                stations = publish_listened_stations(next_id, 10);
            }
            return stations;
        });
    }
    publish_local_stations({});
    state.counters["fills"] = (next_id - 100) / 10;
    report(state, nanos);
}
BENCHMARK(BM_PullWhileThePlayerFillsTenQueues)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
