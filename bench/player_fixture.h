#pragma once
// What the player benchmarks share: own stations playing a generated
// three-minute 44.1 kHz MP3 (so every block the player decodes is also
// resampled), and the player thread running player_loop on the real clock.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "decode.h"
#include "music_fixture.h"
#include "player.h"
#include "station.h"
#include "station_audio.h"
#include "text.h"
#include "timetable.h"

namespace player_fixture {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t SOURCE_RATE = 44100;
inline constexpr std::uint64_t SONG_SOURCE_FRAMES = 180ull * SOURCE_RATE;
inline constexpr std::size_t SONGS_PER_STATION = 4;

// A queue counts as full a block (about 23 ms here) short of QUEUE_AHEAD_FRAMES:
// the player's next step would decode at most that one block.
inline constexpr std::uint64_t NEARLY_FULL_FRAMES = QUEUE_AHEAD_FRAMES - 2400;

// The song list of every station: the same generated song, four times, each
// listed with the length the song reading would give it (the header's frame
// count at 48 kHz).
inline const std::vector<Song>& songs() {
    static const std::vector<Song> list = [] {
        const music_fixture::MusicSpec spec{music_fixture::Encoding::mp3, SOURCE_RATE, 2, SONG_SOURCE_FRAMES,
                                            music_fixture::Signal::noise};
        const auto path = music_fixture::music_file(spec);
        if (!path) {
            std::fprintf(stderr, "%s\n", music_fixture::unavailable_reason().c_str());
            std::exit(1);
        }
        auto decoder = open_song(*path, 0);
        if (!decoder) {
            std::fprintf(stderr, "the generated song does not open\n");
            std::exit(1);
        }
        const std::uint64_t duration = frames_at_sample_rate(count_song_frames(*decoder), SOURCE_RATE);
        return std::vector<Song>(SONGS_PER_STATION, Song{path_to_utf8(*path), "noise", "lame", duration});
    }();
    return list;
}

// Own stations with ids first_id on, listened to now, with queues that ended
// long ago (the player restarts them at its first step); published.
inline StationList publish_listened_stations(std::uint32_t first_id, std::uint32_t count) {
    StationList list;
    for (std::uint32_t i = 0; i < count; ++i) {
        StationRef station = new_station(first_id + i, true, "station " + std::to_string(first_id + i));
        {
            std::lock_guard guard(station->lock);
            set_songs(station->state, songs(), station->id, Timeline{}, 0);
        }
        mark_listened(*station);
        list.push_back(station);
    }
    publish_local_stations(list);
    return list;
}

// Every queue reaches at least `ahead` frames past now and holds at least
// `frames` frames.
inline bool queues_reach(const StationList& stations, std::uint64_t ahead, std::uint64_t frames = 0) {
    const std::uint64_t now = SampleClock::now();
    for (const StationRef& station : stations) {
        std::lock_guard guard(station->lock);
        if (station->state.queue_end() < now + ahead || station->state.queue_frames() < frames) return false;
    }
    return true;
}

// Marks the stations listened every 50 ms (the script main marks the tuned
// one every frame) for `wait`.
inline void listen_for(const StationList& stations, Clock::duration wait) {
    const Clock::time_point until = Clock::now() + wait;
    while (Clock::now() < until) {
        for (const StationRef& station : stations) mark_listened(*station);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(
            50, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1)));
    }
}

// Keeps the stations listened until every queue is full ahead and holds at
// least `frames`; false when that took longer than `limit`.
inline bool listen_until_full(const StationList& stations, std::uint64_t frames, Clock::duration limit) {
    const Clock::time_point until = Clock::now() + limit;
    while (!queues_reach(stations, NEARLY_FULL_FRAMES, frames)) {
        if (Clock::now() > until) return false;
        listen_for(stations, std::chrono::milliseconds(10));
    }
    return true;
}

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The player thread: player_loop on its own stop flag, named for profilers.
class PlayerThread {
public:
    PlayerThread()
        : thread_([this] {
              pthread_setname_np(pthread_self(), "palvo-player");
              tid_.store(static_cast<long>(gettid()));
              player_loop(stop_);
          }) {}
    ~PlayerThread() {
        stop_.store(true);
        wake_player_thread();
        thread_.join();
    }
    PlayerThread(const PlayerThread&) = delete;
    PlayerThread& operator=(const PlayerThread&) = delete;

    // The thread's CPU time so far, user and system.
    std::chrono::nanoseconds cpu_time() {
        clockid_t id{};
        timespec t{};
        if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0)
            return std::chrono::nanoseconds(0);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    // How often the thread gave up the processor on its own so far: each
    // pause, and each wait for a station's mutex that a pull held.
    std::uint64_t voluntary_switches() const {
        std::ifstream status("/proc/self/task/" + std::to_string(tid_.load()) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                std::uint64_t count = 0;
                status >> count;
                return count;
            }
        }
        return 0;
    }

private:
    std::atomic<long> tid_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace player_fixture
