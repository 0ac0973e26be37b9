// The memory a listened own station costs at steady state: its queue full of
// history and full ahead, its song open in the player and decoded forward.
// Measured as the growth of the heap (glibc's count of bytes in use, mapped
// chunks included) from before the stations are made to the steady state,
// per station, against what its audio needs: 16 seconds (8 of history, 8
// ahead) of 48 kHz 16-bit stereo, 3,072,000 bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "player_fixture.h"

namespace {

using namespace player_fixture;

// Full history and full ahead: the queue holds all it will hold.
constexpr std::uint64_t STEADY_QUEUE_FRAMES = QUEUE_HISTORY_FRAMES + NEARLY_FULL_FRAMES;
constexpr double AUDIO_BYTES = (QUEUE_HISTORY_FRAMES + QUEUE_AHEAD_FRAMES) * 4.0;

double heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_ListenedStationMemory(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    songs();
    double per_station = 0;
    double queue_bytes = 0;
    for (auto _ : state) {
        PlayerThread player;
        // The player's first open of a song leaves what stays for the process
        // (the spare decoder handles) before the measurement starts.
        {
            const StationList warm_up = publish_listened_stations(10000, 1);
            listen_until_full(warm_up, 0, std::chrono::seconds(20));
            publish_local_stations({});
            listen_for({}, std::chrono::milliseconds(600)); // the player closes its song
        }
        const double before = heap_bytes();
        const StationList stations = publish_listened_stations(1, count);
        if (!listen_until_full(stations, STEADY_QUEUE_FRAMES, std::chrono::seconds(60))) {
            state.SkipWithError("the queues did not fill within 60 seconds");
            break;
        }
        listen_for(stations, std::chrono::milliseconds(500));
        per_station = (heap_bytes() - before) / count;
        queue_bytes = 0;
        for (const StationRef& station : stations) {
            std::lock_guard guard(station->lock);
            queue_bytes += static_cast<double>(station->state.queue.capacity() * sizeof(std::int16_t));
        }
        queue_bytes /= count;
        publish_local_stations({});
    }
    state.counters["stations"] = count;
    state.counters["bytes_per_station"] = per_station;
    state.counters["queue_storage_bytes"] = queue_bytes;
    state.counters["x_audio"] = per_station / AUDIO_BYTES;
    state.counters["MB_for_100"] = per_station * 100 / 1e6;
}
BENCHMARK(BM_ListenedStationMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
