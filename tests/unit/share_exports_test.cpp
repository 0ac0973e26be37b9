/*
 * Checks the exported functions through raw pointers, capacities and return values. Own stations
 * come from publish_local_stations and co-op stations from an offer handed to palvoradio_join; the
 * exports then answer from that shared state, so each test publishes or joins before it asks.
 * Calls that fill a buffer return the size or count they need, which lets a caller ask first and
 * fetch second. Reads carry their position in a variable that the caller keeps between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "hash.h"
#include "palvoradio.h"
#include "share_session.h"
#include "share_test_support.h"
#include "station.h"

namespace {

using namespace share_test;

// own_station queues 96000 stereo frames starting 48000 before now, so at 48000 frames a second
// the audio runs from one second in the past to one second in the future. A read at the live point
// therefore has frames on both sides of it.
class Exports : public ShareTest {
protected:
    // An own station that can be offered, with audio queued around now.
    static StationRef own_station(std::uint32_t id, std::uint64_t logo) {
        StationRef station = new_station(id, true, "Own " + std::to_string(id));
        // Held until the return, because the songs, logo, part and queue below are all state
        // behind this lock.
        std::lock_guard guard(station->lock);
        set_songs(station->state, {Song{"/m/a.mp3", "a", "b", 48000 * 600}}, id, Timeline{}, 0);
        station->state.logo = logo;
        station->state.song_list_part = std::make_shared<const std::string>("list of " + std::to_string(id));
        const std::uint64_t now = SampleClock::now();
        station->state.queue_start = now - 48000;
        // The left sample encodes its frame number: frame 0 holds 1, frame 29999 holds 30000 and
        // frame 30000 holds 1 again. That fits 16 bits, is never zero, and lets a test work out
        // which frame a read began at.
        for (std::uint64_t f = 0; f < 96000; ++f) {
            const std::int16_t s[2] = {static_cast<std::int16_t>(f % 30000 + 1), 1};
            station->state.queue.push_back(std::span<const std::int16_t>(s, 2));
        }
        return station;
    }
};

TEST_F(Exports, Version) {
    EXPECT_EQ(palvoradio_version(), 2u);
}

// The counter moves by one for a publication of own stations, even an empty list, and stays put
// for remote ones.
TEST_F(Exports, ChangesFollowsTheOwnPublications) {
    const std::uint32_t before = palvoradio_changes();
    publish_local_stations({});
    EXPECT_EQ(palvoradio_changes(), before + 1);
    publish_remote_stations({});
    EXPECT_EQ(palvoradio_changes(), before + 1);
}

TEST_F(Exports, BufferRule) {
    publish_local_stations({own_station(1, cached_logo(make_png(256, 256, 1)))});
    const std::uint32_t size = palvoradio_list(nullptr, 0);
    // 16 bytes of header, 53 for the record up to and including its name length, and 5 for the
    // name "Own 1": 74 in all.
    ASSERT_EQ(size, 16u + 53 + 5);
    // Eight bytes more than needed, filled with a marker, so that both a partial write and a write
    // past the end show.
    std::vector<std::uint8_t> buffer(size + 8, 0xEE);
    EXPECT_EQ(palvoradio_list(buffer.data(), size - 1), size);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(size + 8, 0xEE)) << "too small: nothing written";
    EXPECT_EQ(palvoradio_list(buffer.data(), size + 8), size);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "PAR2");
    EXPECT_EQ(buffer[size], 0xEE) << "nothing beyond the result";

    const std::string part = "list of 1";
    std::vector<std::uint8_t> part_buffer(part.size(), 0);
    // A null buffer only asks for the size, whatever capacity comes with it.
    EXPECT_EQ(palvoradio_part(hash64(part), nullptr, 100), part.size());
    EXPECT_EQ(palvoradio_part(hash64(part), part_buffer.data(), static_cast<std::uint32_t>(part.size() - 1)),
              part.size());
    EXPECT_EQ(part_buffer, std::vector<std::uint8_t>(part.size(), 0));
    EXPECT_EQ(palvoradio_part(hash64(part), part_buffer.data(), static_cast<std::uint32_t>(part.size())), part.size());
    EXPECT_EQ(std::string(part_buffer.begin(), part_buffer.end()), part);
    EXPECT_EQ(palvoradio_part(0x4242, part_buffer.data(), 100), 0u);

    ASSERT_EQ(palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer_of({record(5, "a", 0x71, 0x72)}).data()),
                              69, "Sam"),
              0u) << "69 bytes: one record needs 54";
    // Both records name logo 0x71 and each its own song list, so three different hashes are
    // missing, not four.
    const std::string offer = offer_of({record(5, "a", 0x71, 0x72), record(6, "b", 0x71, 0x73)});
    ASSERT_EQ(palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer.data()),
                              static_cast<std::uint32_t>(offer.size()), "Sam"),
              2u);
    std::uint64_t missing[3] = {0, 0, 0};
    // Room for two of three hashes: the full count comes back and the array stays untouched, not
    // partly filled.
    EXPECT_EQ(palvoradio_missing(missing, 2), 3u);
    EXPECT_EQ(missing[0], 0u);
    EXPECT_EQ(palvoradio_missing(missing, 3), 3u);
    EXPECT_EQ(missing[0], 0x71u);
    EXPECT_EQ(missing[2], 0x73u);

    std::uint32_t wanted[2] = {0, 0};
    EXPECT_EQ(palvoradio_wanted(wanted, 2), 0u);
    // A station is wanted once somebody has listened to it lately; setting last_listen by hand
    // stands in for a listener.
    find_station(6)->last_listen.store(SampleClock::now());
    EXPECT_EQ(palvoradio_wanted(nullptr, 0), 1u);
    EXPECT_EQ(palvoradio_wanted(wanted, 0), 1u);
    EXPECT_EQ(wanted[0], 0u);
    EXPECT_EQ(palvoradio_wanted(wanted, 1), 1u);
    EXPECT_EQ(wanted[0], 6u);
}

TEST_F(Exports, SharingOff) {
    const std::uint64_t logo = cached_logo(make_png(256, 256, 2));
    publish_local_stations({own_station(1, logo)});
    std::uint64_t pos = 0;
    std::vector<std::int16_t> audio(2 * 100);
    // Reading and serving must work first, or the zeros after the switch would prove nothing.
    ASSERT_GT(palvoradio_read(1, audio.data(), 100, &pos), 0u);
    ASSERT_GT(palvoradio_part(logo, nullptr, 0), 0u);

    publish_share(false);
    std::vector<std::uint8_t> offer(64);
    EXPECT_EQ(palvoradio_list(offer.data(), 64), 16u);
    // Bytes 12 to 15 are the record count, which is zero while sharing is off.
    EXPECT_EQ(std::vector<std::uint8_t>(offer.begin() + 12, offer.begin() + 16), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(palvoradio_part(logo, nullptr, 0), 0u);
    const std::uint64_t kept = pos;
    EXPECT_EQ(palvoradio_read(1, audio.data(), 100, &pos), 0u);
    // A refused read leaves the caller's position alone, so the caller does not lose its place.
    EXPECT_EQ(pos, kept);
    // Joining and taking the peer's parts work whatever the switch says.
    const std::string peer = offer_of({record(5, "a")});
    EXPECT_EQ(palvoradio_join(reinterpret_cast<const std::uint8_t*>(peer.data()),
                              static_cast<std::uint32_t>(peer.size()), "Sam"),
              1u);
}

TEST_F(Exports, NullPointersAndUnknownStations) {
    const std::string offer = offer_of({record(5, "a")});
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(offer.data());
    const auto len = static_cast<std::uint32_t>(offer.size());
    ASSERT_EQ(palvoradio_join(bytes, len, "Sam"), 1u);
    EXPECT_EQ(palvoradio_join(bytes, len, nullptr), 0u);
    EXPECT_EQ(palvoradio_join(nullptr, len, "Sam"), 0u);
    ASSERT_NE(find_station(5), nullptr) << "the session and its station stay";
    // The joined record names 0x20 as its song list, so it is the null pointer that gets this part
    // refused.
    EXPECT_EQ(palvoradio_add_part(0x20, nullptr, 10), 0u);

    publish_local_stations({own_station(1, 0x99)});
    const std::int16_t samples[20] = {};
    std::int16_t out[20] = {};
    std::uint64_t pos = 0;
    EXPECT_EQ(palvoradio_feed(1, samples, 10), 0u) << "an own station";
    EXPECT_EQ(palvoradio_feed(77, samples, 10), 0u) << "no such station";
    EXPECT_EQ(palvoradio_feed(5, nullptr, 10), 0u);
    EXPECT_EQ(palvoradio_feed(5, samples, 10), 10u);
    EXPECT_EQ(palvoradio_read(5, out, 10, &pos), 0u) << "a co-op station";
    EXPECT_EQ(palvoradio_read(77, out, 10, &pos), 0u);
    EXPECT_EQ(palvoradio_read(1, out, 10, nullptr), 0u);
    EXPECT_EQ(palvoradio_read(1, nullptr, 10, &pos), 0u);
    EXPECT_EQ(pos, 0u);
    // Neither the accepted feed nor the refused read of station 5 counts as listening to it.
    EXPECT_EQ(palvoradio_wanted(nullptr, 0), 0u);
    palvoradio_leave();
    EXPECT_EQ(palvoradio_feed(5, samples, 10), 0u) << "left: the co-op station is gone";
}

TEST_F(Exports, ReadStartsAtTheLivePointAndContinues) {
    const StationRef station = own_station(1, 0x99);
    publish_local_stations({station});
    std::uint64_t pos = 0;
    std::vector<std::int16_t> audio(2 * 20000);
    const std::uint64_t before = SampleClock::now();
    const std::uint64_t got = palvoradio_read(1, audio.data(), 20000, &pos);
    const std::uint64_t after = SampleClock::now();
    // A fresh reader starts 0.2 s behind now and never gets the future.
    ASSERT_GE(got, 9600u);
    EXPECT_LE(got, 20000u);
    // After the read pos is one past the last frame delivered, so pos - got is the first one. The
    // clock is taken on both sides of the call because the read's own "now" lies somewhere
    // between.
    EXPECT_GE(pos - got, before - 9600);
    EXPECT_LE(pos, after);
    EXPECT_GE(station->last_listen.load(), before) << "a peer's reader counts as a listener";
    const std::uint64_t queue_start = lock_station(*station)->queue_start;
    // If the read began 38400 frames into the queue, the first left sample would be 38400 % 30000
    // + 1 = 8401.
    EXPECT_EQ(audio[0], static_cast<std::int16_t>((pos - got - queue_start) % 30000 + 1));
    const std::uint64_t next = pos;
    palvoradio_read(1, audio.data(), 20000, &pos);
    // The second read only gets frames that became due since the first. If the clock has not moved
    // there are none, and audio[0] would still be the old sample.
    if (pos > next) {
        EXPECT_EQ(audio[0], static_cast<std::int16_t>((next - queue_start) % 30000 + 1));
    }
}

} // namespace
