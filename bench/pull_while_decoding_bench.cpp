// pull_station_audio of a game-sized block (1024 frames) while the player
// thread decodes for ten listened own stations: while it fills their queues
// from empty (it decodes without pausing), and while it keeps the full queues
// topped up. The ten stations are pulled in turn, back to back, on this
// thread: far more often than a game does, so the player meets a pull holding
// a station's mutex more often than it would in a game.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "player_fixture.h"

namespace {

using namespace player_fixture;

constexpr std::uint64_t PULL_SAMPLES = 2 * 1024;
constexpr std::uint32_t PULLED_STATIONS = 10;
constexpr int FILLS = 4;
constexpr auto STEADY_WINDOW = std::chrono::seconds(3);
constexpr std::uint32_t SLOW_PULL_NS = 200000;

struct PullTimes {
    std::vector<std::uint32_t> nanos;
    std::vector<std::int16_t> out = std::vector<std::int16_t>(PULL_SAMPLES);
    std::size_t next = 0;

    PullTimes() { nanos.reserve(1 << 24); }

    void pull(const StationList& stations) {
        const Station& station = *stations[next++ % stations.size()];
        const Clock::time_point t0 = Clock::now();
        pull_station_audio(station.id, 1, out.data(), out.size());
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        if (nanos.size() < nanos.capacity())
            nanos.push_back(static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count(), UINT32_MAX)));
    }

    void pull_for(const StationList& stations, Clock::duration wait) {
        const Clock::time_point until = Clock::now() + wait;
        while (Clock::now() < until)
            for (int i = 0; i < 1000; ++i) pull(stations);
    }

    void report(benchmark::State& state) {
        if (nanos.empty()) return;
        const auto slow = std::count_if(nanos.begin(), nanos.end(), [](std::uint32_t n) { return n > SLOW_PULL_NS; });
        std::sort(nanos.begin(), nanos.end());
        const auto at = [&](double q) {
            return static_cast<double>(nanos[std::min(nanos.size() - 1, static_cast<std::size_t>(nanos.size() * q))]);
        };
        state.counters["pulls"] = static_cast<double>(nanos.size());
        state.counters["median_ns"] = at(0.5);
        state.counters["p99_ns"] = at(0.99);
        state.counters["p99.9_ns"] = at(0.999);
        state.counters["max_ns"] = static_cast<double>(nanos.back());
        state.counters["over_200us"] = static_cast<double>(slow);
    }
};

// Ten new stations at a time, pulled until the player has filled their queues.
void BM_PullWhileThePlayerFills(benchmark::State& state) {
    songs();
    PullTimes times;
    double fill_seconds = 0;
    PlayerThread player;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        for (int fill = 0; fill < FILLS; ++fill) {
            const Clock::time_point fill_started = Clock::now();
            const StationList stations = publish_listened_stations(100 * (fill + 1), PULLED_STATIONS);
            while (!queues_reach(stations, NEARLY_FULL_FRAMES) && Clock::now() - fill_started < std::chrono::seconds(20))
                times.pull_for(stations, std::chrono::milliseconds(1));
            fill_seconds += seconds(Clock::now() - fill_started);
        }
        state.SetIterationTime(seconds(Clock::now() - started));
    }
    publish_local_stations({});
    state.counters["fill_s"] = fill_seconds / FILLS;
    times.report(state);
}
BENCHMARK(BM_PullWhileThePlayerFills)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Ten full queues, kept topped up: about 43 blocks per station and second.
void BM_PullWhileThePlayerKeepsUp(benchmark::State& state) {
    songs();
    PullTimes times;
    PlayerThread player;
    for (auto _ : state) {
        const StationList stations = publish_listened_stations(1000, PULLED_STATIONS);
        if (!listen_until_full(stations, 0, std::chrono::seconds(20))) {
            state.SkipWithError("the queues did not fill within 20 seconds");
            break;
        }
        const Clock::time_point started = Clock::now();
        times.pull_for(stations, STEADY_WINDOW);
        state.SetIterationTime(seconds(Clock::now() - started));
    }
    publish_local_stations({});
    times.report(state);
}
BENCHMARK(BM_PullWhileThePlayerKeepsUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
