// The player's station step and pass, on a clock the test moves, over songs
// generated at test time: whatever the queue holds must be exactly the audio
// the timetable places at each clock frame (48 kHz songs), or within the
// resampler's tolerance (resampled ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config_test_support.h"
#include "decode.h"
#include "music_fixture.h"
#include "now_playing.h"
#include "player.h"
#include "station_test_support.h"
#include "text.h"
#include "timetable.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using music_fixture::Signal;

namespace {

std::atomic<std::uint64_t> test_now{0};
std::uint64_t test_clock() {
    return test_now.load();
}

// Some day in 2026, so that nothing near frame 0 hides an underflow.
constexpr std::uint64_t DAY = 85'000'000'000'000ULL;

std::vector<std::int16_t> decode_whole(const fs::path& path) {
    std::vector<std::int16_t> samples;
    auto song = open_song(path, 0);
    if (!song) return samples;
    while (auto block = next_chunk(*song)) samples.insert(samples.end(), block->begin(), block->end());
    return samples;
}

// What the timetable places at clock frame u: the song's decoded sample pair,
// silence past the decoded end. Frames of songs without a decode are none.
struct Expected {
    bool known = false;
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::uint64_t song_frame = 0; // frame u - h of the song
    std::uint64_t index = 0;
};

class PlayerTest : public station_test::StationListsTest {
protected:
    void SetUp() override {
        StationListsTest::SetUp();
        test_now = DAY;
    }

    // A generated song with its independent decode; its listed duration is the
    // decode's length plus `extra` frames (negative: listed shorter).
    bool add_song(const MusicSpec& spec, std::int64_t extra = 0) {
        const auto file = music_fixture::music_file(spec);
        if (!file) return false;
        decoded.push_back(decode_whole(*file));
        const std::int64_t frames = static_cast<std::int64_t>(decoded.back().size() / 2);
        songs.push_back(Song{path_to_utf8(*file), "title", "artist", static_cast<std::uint64_t>(frames + extra)});
        return !decoded.back().empty();
    }
    // A song whose file does not exist.
    void add_missing_song(std::uint64_t duration) {
        // Named by the test, which may bring the file back while another test runs.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const fs::path missing =
            fs::temp_directory_path() / ("palvo-missing-" + test + "-" + std::to_string(songs.size()) + ".flac");
        fs::remove(missing);
        decoded.emplace_back();
        songs.push_back(Song{path_to_utf8(missing), "gone", "", duration});
    }

    StationRef make_station(std::uint32_t id = 7, bool local = true, const Timeline& timeline = {}) {
        StationRef station = new_station(id, local, "station " + std::to_string(id));
        std::lock_guard guard(station->lock);
        set_songs(station->state, songs, 1234, timeline, 0);
        station->state.queue_start = 1000; // a queue that ended long ago
        station->state.feed_mark = FeedMark{3, 1000};
        return station;
    }

    Expected expected_at(StationState& state, std::uint64_t u) const {
        return expected_at(state, u, state.timetable.timeline);
    }
    Expected expected_at(StationState& state, std::uint64_t u, const Timeline& timeline) const {
        const auto song = find_song_at(state.timetable, position_at(timeline, u));
        if (!song) return {};
        const SongSegment segment = song_segment(timeline, u, song->offset, song->duration);
        const std::uint64_t frame = u - segment.start;
        const std::vector<std::int16_t>& audio = decoded[song->index];
        if (audio.empty()) return {};
        if (2 * frame + 1 >= audio.size()) return Expected{true, 0, 0, frame, song->index};
        return Expected{true, audio[2 * frame], audio[2 * frame + 1], frame, song->index};
    }

    // Frames of the queue that differ from the timetable by more than `tolerance`,
    // leaving out those `skip` says to.
    template <typename Skip>
    std::uint64_t mismatches(Station& station, int tolerance, Skip skip, std::uint64_t* first_bad = nullptr,
                             const Timeline* before_switch = nullptr) const {
        std::lock_guard guard(station.lock);
        StationState& state = station.state;
        const Timeline timeline = state.timetable.timeline;
        std::uint64_t bad = 0;
        for (std::uint64_t u = state.queue_start; u < state.queue_end(); ++u) {
            const bool before = before_switch != nullptr && u < timeline.switch_at;
            const Expected e = expected_at(state, u, before ? *before_switch : timeline);
            if (!e.known || skip(e)) continue;
            const std::size_t k = static_cast<std::size_t>(2 * (u - state.queue_start));
            if (std::abs(state.queue[k] - e.left) > tolerance || std::abs(state.queue[k + 1] - e.right) > tolerance) {
                if (bad++ == 0 && first_bad != nullptr) *first_bad = u;
            }
        }
        return bad;
    }
    std::uint64_t exact_mismatches(Station& station, std::uint64_t* first_bad = nullptr) const {
        return mismatches(station, 0, [](const Expected&) { return false; }, first_bad);
    }

    // Steps until the station needs no more work; the number of steps with work.
    static int fill(Player& player, Station& station, int limit = 10000) {
        int steps = 0;
        while (steps < limit && player_station_step(player, station, test_clock)) ++steps;
        return steps;
    }

    static std::uint64_t queue_end_of(Station& station) {
        std::lock_guard guard(station.lock);
        return station.state.queue_end();
    }

    std::vector<Song> songs;
    std::vector<std::vector<std::int16_t>> decoded;
};

#define SONG_OR_SKIP(...) \
    if (!add_song(__VA_ARGS__)) GTEST_SKIP() << music_fixture::unavailable_reason()

MusicSpec flac48(std::uint64_t frames, double frequency, Signal signal = Signal::noise) {
    return MusicSpec{Encoding::flac, 48000, 2, frames, signal, frequency};
}

} // namespace

// A station listened to for the first time, its queue long ended: the queue
// starts again a second before now without its feed mark, and then holds, from
// there to 8 seconds ahead, the timetable's audio frame by frame, across song
// ends and cycles; songs listed shorter than their file are cut at their
// segment's end, longer ones are padded with silence and the next starts on time.
struct ListedLength {
    const char* name;
    std::int64_t extra; // listed minus decoded frames of the first song
};

class PlayerFill : public PlayerTest, public ::testing::WithParamInterface<ListedLength> {};

TEST_P(PlayerFill, QueueHoldsTheTimetablesAudio) {
    SONG_OR_SKIP(flac48(144000, 440), GetParam().extra);
    SONG_OR_SKIP(flac48(96000, 660, Signal::tone));
    SONG_OR_SKIP(flac48(120000, 330));
    const StationRef station = make_station();
    HostOutput output;
    Player player;

    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    {
        std::lock_guard guard(station->lock);
        EXPECT_EQ(station->state.queue_start, DAY - STALE_QUEUE_FRAMES);
        EXPECT_FALSE(station->state.feed_mark);
    }
    fill(player, *station);
    EXPECT_GT(queue_end_of(*station), DAY + QUEUE_AHEAD_FRAMES);
    std::uint64_t first_bad = 0;
    EXPECT_EQ(exact_mismatches(*station, &first_bad), 0u) << "first at " << first_bad - DAY;
    EXPECT_TRUE(output.logs().empty());
}

INSTANTIATE_TEST_SUITE_P(Songs, PlayerFill,
                         ::testing::Values(ListedLength{"AsDecoded", 0}, ListedLength{"ListedShorter", -44000},
                                           ListedLength{"DecoderEnds1500msEarly", 72000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resampled songs: within one 16-bit step of a decode from the start, except
// where the resampler settles after an opening seek and at the song's end,
// where the seeked decode may end a little before or after a decode from 0.
TEST_F(PlayerTest, ResampledSongsWithinTheResamplersTolerance) {
    SONG_OR_SKIP((MusicSpec{Encoding::mp3, 44100, 2, 44100 * 5, Signal::noise}));
    SONG_OR_SKIP((MusicSpec{Encoding::flac, 44100, 2, 44100 * 4, Signal::tone, 500}));
    const StationRef station = make_station();
    Player player;
    fill(player, *station);
    Expected opened; // where the first song was opened with a seek
    {
        std::lock_guard guard(station->lock);
        opened = expected_at(station->state, station->state.queue_start);
    }
    const auto settling_or_ending = [&](const Expected& e) {
        const bool after_seek = e.index == opened.index && e.song_frame >= opened.song_frame &&
                                e.song_frame < opened.song_frame + 100;
        return after_seek || e.song_frame < 100 || e.song_frame + 2200 >= songs[e.index].duration;
    };
    std::uint64_t first_bad = 0;
    EXPECT_EQ(mismatches(*station, 1, settling_or_ending, &first_bad), 0u) << "first at " << first_bad - DAY;
}

// The pauses a pass asks for.
TEST_F(PlayerTest, PassesPauseByWhatTheyFind) {
    SONG_OR_SKIP(flac48(96000, 440));
    const StationRef own = make_station(7, true);
    const StationRef remote = make_station(8, false);
    publish_local_stations({own});
    publish_remote_stations({remote});
    Player player;

    // Nobody listens to an own station (the co-op one is fed by the peer).
    remote->last_listen = DAY;
    EXPECT_EQ(player_pass(player, test_clock), std::chrono::milliseconds(500));
    own->last_listen = DAY - LISTEN_WINDOW_FRAMES;
    EXPECT_EQ(player_pass(player, test_clock), std::chrono::milliseconds(500));

    own->last_listen = DAY - LISTEN_WINDOW_FRAMES + 1;
    EXPECT_EQ(player_pass(player, test_clock), std::chrono::milliseconds(0));
    EXPECT_EQ(player.slots.count(own->id), 1u);
    while (player_pass(player, test_clock).count() == 0) {
    }
    // Full 8 seconds ahead: no work.
    EXPECT_EQ(player_pass(player, test_clock), std::chrono::milliseconds(10));
    EXPECT_GT(queue_end_of(*own), DAY + QUEUE_AHEAD_FRAMES);

    // The listen window passes: the open song is closed.
    test_now = DAY + 1;
    EXPECT_EQ(player_pass(player, test_clock), std::chrono::milliseconds(500));
    EXPECT_TRUE(player.slots.empty());
}

// A file deleted with most of its segment left: one line with its path, and
// the next song starts at the queue's end.
TEST_F(PlayerTest, DeletedSongJumpsToTheNextAtTheQueuesEnd) {
    add_missing_song(3 * 60 * 48000);
    SONG_OR_SKIP(flac48(600000, 440));
    // The missing song begins 2 seconds before now.
    const StationRef station = make_station();
    {
        std::lock_guard guard(station->lock);
        StationState& state = station->state;
        const auto song = find_song_at(state.timetable, position_at(state.timetable.timeline, DAY));
        ASSERT_TRUE(song);
        const std::int64_t missing_start = song->index == 0 ? -static_cast<std::int64_t>(song->offset)
                                                             : static_cast<std::int64_t>(song->duration - song->offset);
        state.timetable.timeline.offset = missing_start + 96000;
    }
    HostOutput output;
    Player player;
    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    const std::uint64_t d = DAY - STALE_QUEUE_FRAMES;
    {
        std::lock_guard guard(station->lock);
        EXPECT_EQ(station->state.queue_start, d);
        EXPECT_EQ(station->state.queue_frames(), 0u);
        EXPECT_EQ(station->state.timetable.timeline.switch_at, d);
        EXPECT_FALSE(station->state.now_playing);
    }
    EXPECT_EQ(output.logs(), std::vector<std::string>{"palvoradio: \"" + songs[0].path + "\" ended early: playing the next song"});

    fill(player, *station);
    std::lock_guard guard(station->lock);
    const Expected e = expected_at(station->state, d);
    EXPECT_EQ(e.index, 1u);
    EXPECT_EQ(e.song_frame, 0u);
    station->lock.unlock();
    EXPECT_EQ(exact_mismatches(*station), 0u);
    station->lock.lock();
}

// No song of the station can be opened: a bounded run of lines, then silence
// in the failing songs' time, and the passes settle instead of spinning.
TEST_F(PlayerTest, NoPlayableSongEndsInSilenceNotInALoop) {
    for (int i = 0; i < 3; ++i) add_missing_song(3 * 60 * 48000);
    const StationRef station = make_station();
    publish_local_stations({station});
    station->last_listen = DAY;
    HostOutput output;
    Player player;
    int passes = 0;
    while (passes < 100 && player_pass(player, test_clock).count() == 0) ++passes;
    EXPECT_LT(passes, 100);
    const std::vector<std::string> lines = output.logs();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "palvoradio: \"station 7\": 3 songs in a row cannot be played: silence in place of each song "
                        "that fails, until one plays");
    {
        std::lock_guard guard(station->lock);
        EXPECT_GT(station->state.queue_end(), DAY + QUEUE_AHEAD_FRAMES);
        for (std::size_t k = 0; k < station->state.queue.size(); ++k) ASSERT_EQ(station->state.queue[k], 0) << k;
    }
    // Later: more silence, no more lines.
    test_now = DAY + 10 * 48000;
    station->last_listen = test_now.load();
    passes = 0;
    while (passes < 100 && player_pass(player, test_clock).count() == 0) ++passes;
    EXPECT_LT(passes, 100);
    EXPECT_EQ(output.logs().size(), 4u);
    EXPECT_GT(queue_end_of(*station), test_now + QUEUE_AHEAD_FRAMES);

    // The files come back: the station plays again from the next song on (a
    // song that failed is silence to its end).
    const auto file = music_fixture::music_file(flac48(3 * 60 * 48000, 440, Signal::tone));
    if (!file) GTEST_SKIP() << music_fixture::unavailable_reason();
    for (const Song& song : songs) fs::copy_file(*file, path_from_utf8(song.path), fs::copy_options::overwrite_existing);
    const std::uint64_t silent_to = queue_end_of(*station);
    test_now = silent_to + 24000;
    station->last_listen = test_now.load();
    passes = 0;
    while (passes < 1000 && player_pass(player, test_clock).count() == 0) ++passes;
    EXPECT_LT(passes, 1000);
    EXPECT_EQ(output.logs().size(), 4u);
    {
        std::lock_guard guard(station->lock);
        const StationState& state = station->state;
        ASSERT_GT(state.queue_end(), test_now + QUEUE_AHEAD_FRAMES);
        ASSERT_LE(state.queue_start, silent_to);
        std::uint64_t loud = 0;
        for (std::uint64_t u = silent_to; u < state.queue_end(); ++u)
            if (state.queue[static_cast<std::size_t>(2 * (u - state.queue_start))] != 0) ++loud;
        EXPECT_GT(loud, QUEUE_AHEAD_FRAMES / 2);
    }
    for (const Song& song : songs) fs::remove(path_from_utf8(song.path));
}

// A station whose songs all fail plays silence for as long as it is listened
// to, and its queue keeps no more than a listened queue does: history and
// the window ahead, with storage to match.
TEST_F(PlayerTest, SilenceForFailingSongsKeepsTheQueueBounded) {
    // One song that plays, then more songs in a row that fail than the player tries.
    SONG_OR_SKIP(flac48(2 * 48000, 440));
    for (std::uint32_t i = 0; i < FAILURES_BEFORE_SILENCE + 2; ++i) add_missing_song(20 * 48000);
    const StationRef station = make_station();
    publish_local_stations({station});
    HostOutput output;
    Player player;
    for (int second = 0; second < 300; ++second) {
        test_now = DAY + static_cast<std::uint64_t>(second) * 48000;
        station->last_listen = test_now.load();
        for (int pass = 0; pass < 100 && player_pass(player, test_clock).count() == 0; ++pass) {
        }
        std::lock_guard guard(station->lock);
        const StationState& state = station->state;
        ASSERT_GT(state.queue_end(), test_now + QUEUE_AHEAD_FRAMES / 2) << second;
        ASSERT_LE(state.queue_frames(), QUEUE_HISTORY_FRAMES + 2 * QUEUE_AHEAD_FRAMES) << second;
        ASSERT_LE(state.queue.capacity(), state.queue.size() + 2 * SampleQueue::CHUNK_SAMPLES) << second;
    }
}

// An open song behind the queue's end is decoded forward when it lags less
// than 5 seconds (whole blocks before the end dropped, the crossing one cut);
// further behind, it is opened again at the frame needed.
struct Lag {
    const char* name;
    std::uint64_t frames;
    bool reused;
};

class PlayerDecoderLag : public PlayerTest, public ::testing::WithParamInterface<Lag> {};

TEST_P(PlayerDecoderLag, ReusedOrReopened) {
    SONG_OR_SKIP(flac48(900000, 440));
    // The one song begins at the clock's present moment minus a second.
    Timeline timeline;
    timeline.offset = -static_cast<std::int64_t>(DAY - STALE_QUEUE_FRAMES) % 900000;
    const StationRef station = make_station(7, true, timeline);
    Player player;
    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    ASSERT_EQ(player.slots.count(7), 1u);
    const MediaStream* const reader = player.slots.at(7).decoder.reader.get();
    const std::uint64_t decoded_to = player.slots.at(7).decoded_to;
    {
        // The queue starts again further on within the same song.
        std::lock_guard guard(station->lock);
        station->state.queue.release();
        station->state.queue_start = decoded_to + GetParam().frames;
    }
    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    EXPECT_EQ(player.slots.at(7).decoder.reader.get() == reader, GetParam().reused);
    EXPECT_GT(queue_end_of(*station), decoded_to + GetParam().frames);
    EXPECT_EQ(exact_mismatches(*station), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lags, PlayerDecoderLag,
                         ::testing::Values(Lag{"TwoSeconds", 96000, true}, Lag{"JustUnderFive", 239999, true},
                                           Lag{"Five", 240000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// After an append at clock frame N the queue keeps at most QUEUE_HISTORY_FRAMES before N.
TEST_F(PlayerTest, HistoryIsDroppedBehindThePresent) {
    SONG_OR_SKIP(flac48(480000, 440));
    const StationRef station = make_station();
    Player player;
    fill(player, *station);
    test_now = DAY + 400000;
    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    std::lock_guard guard(station->lock);
    EXPECT_EQ(station->state.queue_start, DAY + 400000 - QUEUE_HISTORY_FRAMES);
    station->lock.unlock();
    EXPECT_EQ(exact_mismatches(*station), 0u);
    station->lock.lock();
}

namespace {

// A decoder whose first packet makes a change to the station, as if another
// thread made it while the player decoded with the station unlocked; its audio
// is a constant that no song of these tests holds.
std::function<void()> CHANGE_WHILE_DECODING;
int FAKE_BACKEND = 0;

PacketResult changing_packet(DecoderBackend*, FrameBuffer& out) {
    if (CHANGE_WHILE_DECODING) std::exchange(CHANGE_WHILE_DECODING, nullptr)();
    out.left.insert(out.left.end(), 4096, 0.25f);
    out.right.insert(out.right.end(), 4096, -0.25f);
    return PacketResult::decoded;
}

const DecoderFunctions CHANGING_DECODER{"changing", nullptr, [](DecoderBackend*) {}, changing_packet, nullptr,
                                        nullptr};

SongDecoder changing_song() {
    SongDecoder song;
    song.functions = &CHANGING_DECODER;
    song.decoder = std::unique_ptr<DecoderBackend, BackendClose>(reinterpret_cast<DecoderBackend*>(&FAKE_BACKEND),
                                                                 BackendClose{&CHANGING_DECODER});
    song.source_rate = SAMPLE_RATE;
    return song;
}

enum class Change { back_restarts_the_song, new_list_shortens_the_song };

} // namespace

// A change that keeps the queue's end and the song there but moves the song's
// start or its segment's end: the block decoded meanwhile is dropped, and the
// queue then holds the new programme's audio.
class PlayerChangeWhileDecoding : public PlayerTest, public ::testing::WithParamInterface<Change> {
protected:
    void TearDown() override {
        CHANGE_WHILE_DECODING = nullptr;
        PlayerTest::TearDown();
    }
};

TEST_P(PlayerChangeWhileDecoding, DropsTheBlock) {
    SONG_OR_SKIP(flac48(900000, 440));
    constexpr std::uint64_t INTO_SONG = 300000; // more than 5 s: back restarts the song
    const std::uint64_t end = DAY;
    const StationRef station = make_station(7, true, Timeline{static_cast<std::int64_t>(INTO_SONG - end), 0, 0});
    {
        std::lock_guard guard(station->lock);
        station->state.queue.release();
        station->state.queue_start = end;
    }
    Player player;
    // The open song fits the queue's end, so the step decodes from it.
    player.slots.emplace(station->id, DecoderSlot{changing_song(), 0, end - INTO_SONG, end});
    std::vector<Song> shortened = songs;
    shortened[0].duration = INTO_SONG + 1000;
    switch (GetParam()) {
    case Change::back_restarts_the_song:
        CHANGE_WHILE_DECODING = [&] { skip_song_at(station, -1, end - 9600); };
        break;
    case Change::new_list_shortens_the_song:
        CHANGE_WHILE_DECODING = [&] {
            std::lock_guard guard(station->lock);
            StationState& state = station->state;
            set_songs(state, shortened, 1234, state.timetable.timeline, end);
        };
        break;
    }
    ASSERT_TRUE(player_station_step(player, *station, test_clock));
    EXPECT_FALSE(CHANGE_WHILE_DECODING);
    EXPECT_EQ(queue_end_of(*station), end);

    fill(player, *station);
    EXPECT_GT(queue_end_of(*station), DAY + QUEUE_AHEAD_FRAMES);
    std::uint64_t first_bad = 0;
    EXPECT_EQ(exact_mismatches(*station, &first_bad), 0u) << "first at " << first_bad - DAY;
}

INSTANTIATE_TEST_SUITE_P(Changes, PlayerChangeWhileDecoding,
                         ::testing::Values(Change::back_restarts_the_song, Change::new_list_shortens_the_song),
                         [](const auto& info) {
                             return std::string(info.param == Change::back_restarts_the_song ? "BackRestartsTheSong"
                                                                                              : "NewListShortensTheSong");
                         });

// Skips hammered while the player decodes: a block decoded for the old
// programme never reaches the queue. The clock stands still, so every skip
// switches at the same frame: before it the queue holds the programme as it
// was before the skips, from it on the programme of the last skip.
TEST_F(PlayerTest, StressSkipsWhileDecodingLeaveNoStaleAudio) {
    SONG_OR_SKIP(flac48(144000, 440));
    SONG_OR_SKIP(flac48(96000, 660, Signal::tone));
    SONG_OR_SKIP(flac48(120000, 330));
    const StationRef station = make_station();
    const Timeline unskipped = station->state.timetable.timeline;
    Player player;
    fill(player, *station); // everything before the switch frame is decoded before the first skip
    std::atomic<bool> done{false};
    std::thread skipper([&] {
        for (int i = 0; i < 200; ++i) {
            skip_song_at(station, i % 3 == 0 ? -1 : +1, DAY);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    while (!done) player_station_step(player, *station, test_clock);
    skipper.join();
    fill(player, *station);
    std::uint64_t first_bad = 0;
    EXPECT_EQ(mismatches(*station, 0, [](const Expected&) { return false; }, &first_bad, &unskipped),
              0u)
        << "first at " << first_bad - DAY;
}
