// Game threads pull audio while a peer feeds, the user skips and the lists are
// republished, on the real clock for about two seconds. Run under
// ThreadSanitizer; the checks also hold without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "kesh/radio.h"
#include "now_playing.h"
#include "song_list.h"
#include "station.h"
#include "station_audio.h"
#include "station_test_support.h"
#include "worker_channel_fixture.h"

namespace {

using station_test::frame_of;
using station_test::frames_from;
using station_test::named;

constexpr std::size_t STATIONS_PER_KIND = 4;
constexpr std::size_t PULLERS = 4;
constexpr auto RUN_TIME = std::chrono::milliseconds(2000);
// Queues are kept filled to half a second ahead; the game's ring runs 50 ms ahead.
constexpr std::uint64_t FILL_AHEAD = 24000;
constexpr std::uint64_t RING_AHEAD = 2400;

struct Findings {
    std::mutex lock;
    std::vector<std::string> faults;
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> continued{0};
    std::atomic<std::uint64_t> restarted{0};

    void fault(std::string text) {
        std::lock_guard guard(lock);
        if (faults.size() < 20) faults.push_back(std::move(text));
    }
};

// One game track of one station, filled by one game thread.
struct Track {
    std::uint32_t id = 0;
    std::uint32_t generation = 0;
    // Where the last block ended: somewhere in [end, end + slack] when silence hid it.
    std::optional<std::uint64_t> end;
    std::uint64_t slack = 0;
};

void pull_once(Track& track, std::vector<std::int16_t>& out, Findings& findings) {
    const std::uint64_t before = SampleClock::now();
    std::uint64_t frames = 960 / 2;
    if (track.end) {
        if (*track.end >= before + RING_AHEAD) return; // the ring is full
        frames = std::min<std::uint64_t>(before + RING_AHEAD - *track.end, 4800);
        if (frames < 256) return;
    }
    out.assign(2 * frames, 0x5A5A);
    pull_station_audio(track.id, track.generation, out.data(), out.size());
    const std::uint64_t after = SampleClock::now();
    findings.blocks.fetch_add(1);

    const auto fits = [&](std::uint64_t start) {
        for (std::uint64_t i = 0; i < frames; ++i) {
            const auto frame = frame_of(out[2 * i], out[2 * i + 1]);
            if (frame && *frame != named(start + i)) return false;
        }
        return true;
    };
    bool silent = true;
    for (std::uint64_t i = 0; i < frames && silent; ++i) silent = !frame_of(out[2 * i], out[2 * i + 1]);

    // A continuation starts at the last end, while that lies within its window of the
    // clock read under the station's lock (somewhere between `before` and `after`).
    if (track.end) {
        for (std::uint64_t end = *track.end; end <= *track.end + track.slack; ++end) {
            if (end + 48000 < before || end >= after + 4800 || !fits(end)) continue;
            if (silent) {
                track.end = *track.end + frames;
            } else {
                findings.continued.fetch_add(1);
                track.end = end + frames;
                track.slack = 0;
            }
            return;
        }
    }
    // Otherwise a fresh block ends at the present moment, after a mark out of its window.
    const auto stale = [&](std::uint64_t now) {
        if (!track.end) return true;
        return *track.end + track.slack + 48000 < now || *track.end >= now + 4800;
    };
    for (std::uint64_t now = before; now <= after; ++now) {
        if (!stale(now) || !fits(now - frames)) continue;
        if (silent) {
            track.end = now;
            track.slack = after - now;
        } else {
            findings.restarted.fetch_add(1);
            track.end = now;
            track.slack = 0;
        }
        return;
    }
    findings.fault("station " + std::to_string(track.id) + ": a block of " + std::to_string(frames) +
                   " frames is neither the continuation nor a fresh start");
    track.end.reset();
}

// Keeps a queue filled with frame-naming audio, as the player or the peer would.
void refill(const StationRef& station) {
    const std::uint64_t now = SampleClock::now();
    if (station->local) {
        std::lock_guard guard(station->lock);
        StationState& state = station->state;
        if (state.queue_end() + 48000 < now) {
            state.queue.release();
            state.feed_mark.reset();
            state.queue_start = now - 48000;
        }
        const std::uint64_t end = state.queue_end();
        if (end < now + FILL_AHEAD) state.queue.push_back(frames_from(end, now + FILL_AHEAD - end));
        const std::uint64_t drop = std::min({now > state.queue_start + QUEUE_HISTORY_FRAMES
                                                 ? now - QUEUE_HISTORY_FRAMES - state.queue_start
                                                 : 0,
                                             MAX_QUEUE_OFFSET_FRAMES, state.queue_frames()});
        state.queue.pop_front(2 * drop);
        state.queue_start += drop;
        return;
    }
    // Where a feed lands follows from the queue's end; only this thread changes a co-op queue.
    std::uint64_t end = 0;
    bool empty = false;
    {
        std::lock_guard guard(station->lock);
        end = station->state.queue_end();
        empty = station->state.queue.empty();
    }
    if (end >= now + FILL_AHEAD) return;
    std::uint64_t first = end;
    if (end < now) first = empty ? now + 12000 : end + std::min(now + 12000 - end, QUEUE_AHEAD_FRAMES);
    const std::uint64_t frames = first < now + FILL_AHEAD ? now + FILL_AHEAD - first : 4800;
    const std::vector<std::int16_t> samples = frames_from(first, frames);
    if (!feed_station_at(*station, samples.data(), samples.size(), now))
        ADD_FAILURE() << "a feed within the window was refused";
}

bool ignore_texts(RadioState&, std::uint32_t, const std::string&, const std::string&) {
    return true;
}
void ignore_note(std::string_view) {}

using StressStations = station_test::StationListsTest;

TEST_F(StressStations, PullsStayContinuousWhileEverythingElseChanges) {
    WorkerChannel::instance(); // skips send to the test channel, drained at the end
    StationList own;
    StationList coop;
    for (std::uint32_t i = 0; i < STATIONS_PER_KIND; ++i) {
        own.push_back(station_test::station_with_songs(100 + i, true, {5 * 48000, 7 * 48000, 3 * 48000}, 100 + i));
        coop.push_back(station_test::station_with_songs(200 + i, false, {4 * 48000, 6 * 48000}, 200 + i));
    }
    for (const StationRef& station : own) refill(station);
    for (const StationRef& station : coop) {
        const std::uint64_t now = SampleClock::now();
        std::lock_guard guard(station->lock);
        station->state.queue_start = now - 48000;
        station->state.queue.push_back(frames_from(now - 48000, 48000 + FILL_AHEAD));
    }
    publish_local_stations(own);
    publish_remote_stations(coop);

    const auto deadline = std::chrono::steady_clock::now() + RUN_TIME;
    const auto running = [&] { return std::chrono::steady_clock::now() < deadline; };
    Findings findings;
    std::vector<std::thread> threads;

    for (std::size_t p = 0; p < PULLERS; ++p) {
        threads.emplace_back([&, p] {
            // Each game thread fills the tracks of its own stations: one own, one co-op.
            std::vector<Track> tracks{Track{own[p]->id, static_cast<std::uint32_t>(p + 1), {}},
                                      Track{coop[p]->id, static_cast<std::uint32_t>(p + 11), {}}};
            std::vector<std::int16_t> out;
            while (running()) {
                for (Track& track : tracks) pull_once(track, out, findings);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    threads.emplace_back([&] { // the player and the peer
        while (running()) {
            for (const StationRef& station : own) refill(station);
            for (const StationRef& station : coop) refill(station);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    threads.emplace_back([&] { // the user and the script thread
        NowPlayingTexts texts;
        RadioState radio;
        std::uint32_t round = 0;
        while (running()) {
            const StationRef& station = own[round % own.size()];
            skip_song(station, round % 3 == 0 ? -1 : +1);
            skip_song(coop[round % coop.size()], +1);
            update_now_playing_at(texts, radio, station, true, SampleClock::now(), ignore_texts, ignore_note);
            mark_listened(*station);
            if (round % 7 == 0) {
                std::lock_guard guard(station->lock);
                set_songs(station->state, station_test::make_songs({3 * 48000, 4 * 48000}), station->id, Timeline{},
                          SampleClock::now());
            }
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    threads.emplace_back([&] { // the worker and the co-op exports
        std::uint32_t round = 0;
        const StationConfig config{};
        while (running()) {
            // A song list installed, another one next time: each one installs.
            set_library_songs(*own[round % own.size()], config,
                              station_test::make_songs({(3 + round % 2) * 48000, 4 * 48000}), {});
            StationList local = own;
            StationList remote = coop;
            if (round % 2) std::reverse(local.begin(), local.end());
            for (std::uint32_t extra = 0; extra < round % 5; ++extra) {
                local.push_back(new_station(1000 + extra, true, "extra"));
                remote.insert(remote.begin(), new_station(2000 + extra, false, "extra"));
            }
            publish_local_stations(local);
            publish_remote_stations(remote);
            const StationList all = snapshot_stations();
            if (all.size() < own.size() + coop.size()) ADD_FAILURE() << "a station went missing";
            keep_stations_with_songs(all);
            find_station_by_name(all, "station 101");
            ++round;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (std::thread& thread : threads) thread.join();
    WorkerChannel::instance().drain();

    for (const std::string& fault : findings.faults) ADD_FAILURE() << fault;
    const std::uint64_t blocks = findings.blocks.load();
    const std::uint64_t continued = findings.continued.load();
    EXPECT_GT(blocks, 400u);
    // Nearly every block continues the last one; a fresh start follows only a stale mark.
    EXPECT_GT(continued, blocks * 8 / 10) << findings.restarted.load() << " restarts";
}

} // namespace
