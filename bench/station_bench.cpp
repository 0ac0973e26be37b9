// pull_station_audio as the game's audio threads call it: 960 samples from one
// of 100 published stations, alone and while another thread keeps installing a
// song list (set_songs) on a full queue of that station under its mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "station.h"
#include "station_audio.h"

namespace {

constexpr std::uint32_t STATION_COUNT = 100;
constexpr std::uint64_t PULL_SAMPLES = 960;
constexpr std::size_t LIBRARY_SONGS = 1000;
// A full queue: eight seconds of history and eight seconds ahead.
constexpr std::uint64_t FULL_QUEUE_FRAMES = QUEUE_HISTORY_FRAMES + QUEUE_AHEAD_FRAMES;

std::vector<Song> library() {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < LIBRARY_SONGS; ++i) {
        const std::string n = std::to_string(i);
        songs.push_back(Song{"D:/Music/Some Artist/Some Album/" + n + " - A Song Title.mp3", "A Song Title " + n,
                             "Some Artist", 180 * 48000 + i});
    }
    return songs;
}

SampleQueue full_queue() {
    SampleQueue queue;
    std::vector<std::int16_t> samples(2 * FULL_QUEUE_FRAMES);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7);
    queue.push_back(samples);
    return queue;
}

// 100 own stations; the one pulled is the last, so the lookup walks the whole list.
StationRef publish_stations() {
    StationList list;
    for (std::uint32_t i = 0; i < STATION_COUNT; ++i) list.push_back(new_station(i + 1, true, "s" + std::to_string(i)));
    const StationRef target = list.back();
    {
        std::lock_guard guard(target->lock);
        set_songs(target->state, library(), target->id, Timeline{}, 0);
        target->state.queue = full_queue();
        target->state.queue_start = SampleClock::now() - QUEUE_HISTORY_FRAMES;
    }
    publish_local_stations(list);
    return target;
}

void report(benchmark::State& state, std::vector<std::uint64_t>& nanos) {
    if (nanos.empty()) return;
    std::sort(nanos.begin(), nanos.end());
    state.counters["median_ns"] = static_cast<double>(nanos[nanos.size() / 2]);
    state.counters["p99.9_ns"] = static_cast<double>(nanos[std::min(nanos.size() - 1, nanos.size() * 999 / 1000)]);
    state.counters["max_ns"] = static_cast<double>(nanos.back());
}

void pull_loop(benchmark::State& state, const StationRef& target) {
    std::vector<std::int16_t> out(PULL_SAMPLES);
    std::vector<std::uint64_t> nanos;
    nanos.reserve(1 << 22);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pull_station_audio(target->id, 1, out.data(), out.size());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        if (nanos.size() < nanos.capacity())
            nanos.push_back(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
    }
    report(state, nanos);
}

void BM_PullStationAudio(benchmark::State& state) {
    const StationRef target = publish_stations();
    pull_loop(state, target);
    publish_local_stations({});
}

void BM_PullStationAudioWhileSongsAreInstalled(benchmark::State& state) {
    const StationRef target = publish_stations();
    const std::vector<Song> songs = library();
    const SampleQueue full = full_queue();
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> holds; // the installer's own until it is joined
    holds.reserve(1 << 16);
    std::thread installer([&] {
        while (!done.load()) {
            // Everything that can be made beforehand is made outside the lock.
            SampleQueue queue = full;
            std::vector<Song> list = songs;
            std::chrono::steady_clock::time_point t0;
            SongList replaced;
            {
                std::lock_guard guard(target->lock);
                t0 = std::chrono::steady_clock::now();
                const std::uint64_t now = SampleClock::now();
                std::swap(target->state.queue, queue);
                target->state.queue_start = now - QUEUE_HISTORY_FRAMES;
                replaced = set_songs(target->state, std::move(list), target->id, Timeline{}, now);
            }
            const auto held = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
            if (holds.size() < holds.capacity()) holds.push_back(held);
        }
    });
    pull_loop(state, target);
    done.store(true);
    installer.join();
    std::sort(holds.begin(), holds.end());
    state.counters["installs"] = static_cast<double>(holds.size());
    if (!holds.empty()) {
        state.counters["hold_median_ns"] = static_cast<double>(holds[holds.size() / 2]);
        state.counters["hold_max_ns"] = static_cast<double>(holds.back());
    }
    publish_local_stations({});
}

// The longest hold of a station's mutex in this component, for scale: a new
// song list, packed beforehand, put in over a full queue.
void BM_SetSongsOnAFullQueue(benchmark::State& state) {
    const StationRef station = new_station(1, true, "s");
    const std::vector<Song> songs = library();
    const SampleQueue full = full_queue();
    {
        std::lock_guard guard(station->lock);
        set_songs(station->state, songs, 1, Timeline{}, 0);
    }
    for (auto _ : state) {
        state.PauseTiming();
        SampleQueue queue = full;
        SongList list = make_song_list(songs); // the worker packs a list before it takes the lock
        state.ResumeTiming();
        SongList replaced;
        {
            std::lock_guard guard(station->lock);
            const std::uint64_t now = SampleClock::now();
            std::swap(station->state.queue, queue);
            station->state.queue_start = now - QUEUE_HISTORY_FRAMES;
            replaced = set_songs(station->state, std::move(list), station->id, Timeline{}, now);
        }
        state.PauseTiming(); // the old queue and song list are freed outside the lock
        queue.release();
        replaced.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SetSongsOnAFullQueue)->MinTime(1.0);
BENCHMARK(BM_PullStationAudio)->MinTime(2.0);
BENCHMARK(BM_PullStationAudioWhileSongsAreInstalled)->MinTime(2.0)->UseRealTime();
