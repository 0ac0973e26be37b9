// The exports from several threads at once, while the own stations are
// republished as the worker does; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "clock.h"
#include "hash.h"
#include "palvoradio.h"
#include "share_session.h"
#include "share_test_support.h"
#include "station.h"

namespace {

using namespace share_test;

class StressShare : public ShareTest {};

// Makes a new station object for each round with the same id and name. The song list part carries
// the round number, so its bytes and hash change from round to round, and the queue holds one
// second of stereo silence starting now.
StationRef own(std::uint32_t id, std::uint64_t logo, int round) {
    StationRef station = new_station(id, true, "Own " + std::to_string(id % 7));
    std::lock_guard guard(station->lock);
    set_songs(station->state, {Song{"/m/a.mp3", "a", "b", 48000 * 60}}, id, Timeline{round, round, 0}, 0);
    station->state.logo = logo;
    station->state.song_list_part = std::make_shared<const std::string>("list " + std::to_string(round));
    station->state.queue_start = SampleClock::now();
    station->state.queue.push_back_zeros(2 * 48000);
    return station;
}

TEST_F(StressShare, ExportsFromManyThreadsWhileOwnStationsAreRepublished) {
    const std::uint64_t logo = cached_logo(make_png(256, 256, 4));
    const std::string songs = zlib_compress(song_list_bytes(peer_songs(4)));
    // Id 1 is also an own station, so the join runs into the list that the worker is replacing.
    // Record 51 names two hashes that no thread supplies, which gives the polling thread something
    // missing to find.
    const std::string offer = offer_of({record(1, "Own 1", logo, hash64(songs)), record(50, "Peer", logo, hash64(songs)),
                                        record(51, "Peer two", 0x77, 0x78)});
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;

    threads.emplace_back([&] { // the worker
        for (int round = 0; !done.load(); ++round) {
            publish_local_stations({own(1, logo, round), own(2, logo, round)});
            // Sharing is switched on at rounds 0, 32, 64 and off at rounds 16, 48, 80, so the
            // other threads meet both settings.
            if (round % 16 == 0) publish_share(round % 32 == 0);
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] { // joins, parts and leaves
        for (int round = 0; !done.load(); ++round) {
            palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()),
                            "Sam");
            palvoradio_add_part(hash64(songs), reinterpret_cast<const std::uint8_t*>(songs.data()),
                                static_cast<std::uint32_t>(songs.size()));
            // Leaves after rounds 4, 9, 14 and so on; the joins in between replace the offer of a
            // session that is still running.
            if (round % 5 == 4) palvoradio_leave();
        }
    });
    threads.emplace_back([&] { // polling
        std::vector<std::uint8_t> bytes(40000);
        std::uint64_t hashes[8];
        std::uint32_t ids[8];
        while (!done.load()) {
            palvoradio_changes();
            const std::uint32_t size = palvoradio_list(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // The list is at least 16 bytes long even while sharing is off or no own stations
            // exist yet.
            EXPECT_GE(size, 16u);
            palvoradio_missing(hashes, 8);
            palvoradio_wanted(ids, 8);
            palvoradio_part(logo, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            // Asks for a part that exists only while round 3 is published, and passes no buffer.
            palvoradio_part(hash64("list 3"), nullptr, 0);
        }
    });
    // Two threads, so that the same station is read, and the same two are fed, from both at once.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] { // live audio both ways
            std::vector<std::int16_t> audio(2 * 480);
            std::uint64_t pos = 0;
            while (!done.load()) {
                palvoradio_read(1, audio.data(), 480, &pos);
                palvoradio_feed(50, audio.data(), 480);
                palvoradio_feed(51, audio.data(), 480);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    done.store(true);
    // The threads use the locals above by reference, so they must end before the test returns.
    for (std::thread& thread : threads) thread.join();
}

TEST_F(StressShare, LiveAudioNeverWaitsForThePeerSession) {
    publish_local_stations({own(1, 0x99, 0)});
    const std::string offer = offer_of({record(50, "Peer")});
    ASSERT_EQ(palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer.data()),
                              static_cast<std::uint32_t>(offer.size()), "Sam"),
              1u);
    std::unique_lock held(peer_session().lock); // a long join or add_part in progress
    // The launch policy is needed: without it the call may be deferred, and wait_for would then
    // never report ready.
    auto audio = std::async(std::launch::async, [] {
        std::vector<std::int16_t> samples(2 * 480, 1);
        std::uint64_t pos = 0;
        const std::uint64_t read = palvoradio_read(1, samples.data(), 480, &pos);
        const std::uint32_t fed = palvoradio_feed(50, samples.data(), 480);
        return read > 0 && fed == 480;
    });
    const bool finished = audio.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Must come before the assertion. A failed assertion returns from the test, and the future's
    // destructor waits for its thread; a thread stuck on this lock would then hang the test
    // instead of failing it.
    held.unlock();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(audio.get());
}

} // namespace
