// The player thread's share of one core at steady state, on the real clock:
// one and ten own stations kept listened, their queues full ahead and their
// history too, every block decoded from a 44.1 kHz MP3 and resampled. The
// thread's own CPU time (user and system) over a few seconds of real time.
// Most of it are the pauses the player must take (10 ms between passes while
// its stations are full): what one pause costs on this machine is measured
// first, in the same run (a thread parked as the player parks, for 10 ms each
// time, and the player's own loop with nothing to decode), and the rest of
// the player's time is given beside the whole.
#include <benchmark/benchmark.h>

#include <condition_variable>

#include "player_fixture.h"

namespace {

using namespace player_fixture;

constexpr auto CPU_WINDOW = std::chrono::seconds(4);
// Full history and full ahead, within a second: the queue no longer grows.
constexpr std::uint64_t STEADY_QUEUE_FRAMES = QUEUE_HISTORY_FRAMES + QUEUE_AHEAD_FRAMES - 48000;

// CPU time of one 10 ms park on a condition variable that nobody signals.
double pause_cpu_seconds() {
    static const double cost = [] {
        constexpr int PAUSES = 200;
        std::chrono::nanoseconds cpu{0};
        std::thread parked([&] {
            std::mutex lock;
            std::condition_variable wake;
            bool token = false;
            timespec t0{};
            timespec t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            for (int i = 0; i < PAUSES; ++i) {
                std::unique_lock guard(lock);
                wake.wait_for(guard, std::chrono::milliseconds(10), [&] { return token; });
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            cpu = std::chrono::seconds(t1.tv_sec - t0.tv_sec) + std::chrono::nanoseconds(t1.tv_nsec - t0.tv_nsec);
        });
        parked.join();
        return std::chrono::duration<double>(cpu).count() / PAUSES;
    }();
    return cost;
}

// The player's own loop with nothing to decode: one listened station whose
// queue reaches minutes ahead, so that every pass finds no work and pauses.
// Its CPU time per pause is what a pause costs the player, its pass included.
double player_pause_cpu_seconds() {
    static const double cost = [] {
        StationRef station = new_station(1, true, "ahead");
        {
            std::lock_guard guard(station->lock);
            set_songs(station->state, songs(), station->id, Timeline{}, 0);
            station->state.queue_start = SampleClock::now() + 600ull * 48000;
            station->state.queue.push_back_zeros(2);
        }
        mark_listened(*station);
        publish_local_stations({station});
        PlayerThread player;
        listen_for({station}, std::chrono::milliseconds(300));
        const std::chrono::nanoseconds cpu0 = player.cpu_time();
        const std::uint64_t switches0 = player.voluntary_switches();
        listen_for({station}, std::chrono::seconds(2));
        const double cpu = std::chrono::duration<double>(player.cpu_time() - cpu0).count();
        const auto pauses = static_cast<double>(player.voluntary_switches() - switches0);
        publish_local_stations({});
        return pauses > 0 ? cpu / pauses : 0.0;
    }();
    return cost;
}

void BM_PauseCost(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(player_pause_cpu_seconds());
    state.counters["pause_cpu_us"] = pause_cpu_seconds() * 1e6;
    state.counters["player_pause_cpu_us"] = player_pause_cpu_seconds() * 1e6;
    state.counters["core_%_at_100_per_s"] = player_pause_cpu_seconds() * 100 * 100;
}
BENCHMARK(BM_PauseCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlayerCpuAtSteadyState(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    songs();
    double percent_of_core = 0;
    double fill_seconds = 0;
    double wakes_per_second = 0;
    for (auto _ : state) {
        const StationList stations = publish_listened_stations(1, count);
        PlayerThread player;
        const Clock::time_point fill_started = Clock::now();
        if (!listen_until_full(stations, 0, std::chrono::seconds(20))) {
            state.SkipWithError("the queues did not fill within 20 seconds");
            break;
        }
        fill_seconds = seconds(Clock::now() - fill_started);
        if (!listen_until_full(stations, STEADY_QUEUE_FRAMES, std::chrono::seconds(20))) {
            state.SkipWithError("the history did not fill within 20 seconds");
            break;
        }
        listen_for(stations, std::chrono::milliseconds(300));

        const std::chrono::nanoseconds cpu0 = player.cpu_time();
        const std::uint64_t switches0 = player.voluntary_switches();
        const Clock::time_point wall0 = Clock::now();
        listen_for(stations, CPU_WINDOW);
        const std::chrono::nanoseconds cpu1 = player.cpu_time();
        const std::uint64_t switches1 = player.voluntary_switches();
        const Clock::duration wall = Clock::now() - wall0;
        if (!queues_reach(stations, QUEUE_AHEAD_FRAMES / 2)) {
            state.SkipWithError("the queues ran low during the window");
            break;
        }
        percent_of_core = 100.0 * seconds(cpu1 - cpu0) / seconds(wall);
        wakes_per_second = static_cast<double>(switches1 - switches0) / seconds(wall);
        state.SetIterationTime(seconds(wall));
    }
    publish_local_stations({});
    state.counters["stations"] = count;
    state.counters["fill_s"] = fill_seconds;
    state.counters["core_%"] = percent_of_core;
    state.counters["core_%_per_station"] = percent_of_core / count;
    state.counters["pauses_per_s"] = wakes_per_second;
    // Every voluntary switch counted as a pause: the rest is at least this much.
    state.counters["rest_core_%"] = percent_of_core - wakes_per_second * player_pause_cpu_seconds() * 100;
}
BENCHMARK(BM_PlayerCpuAtSteadyState)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

namespace {

std::atomic<std::uint64_t> frozen_now{0};
std::uint64_t frozen_clock() {
    return frozen_now.load();
}

// One pass of the player over one listened station whose queue is full, on a
// clock that stands still: the pass finds no work, as most passes at steady
// state do, and asks for its pause.
void BM_PassWithoutWork(benchmark::State& state) {
    songs();
    const StationList stations = publish_listened_stations(1, 1);
    Player player;
    frozen_now = SampleClock::now();
    stations.front()->last_listen = frozen_now.load();
    while (player_pass(player, frozen_clock).count() == 0) {
    }
    for (auto _ : state) benchmark::DoNotOptimize(player_pass(player, frozen_clock));
    publish_local_stations({});
}
BENCHMARK(BM_PassWithoutWork)->Unit(benchmark::kMicrosecond);

} // namespace
