#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "kesh/radio.h"
#include "now_playing.h"
#include "plugin/worker.h"
#include "station.h"
#include "station_test_support.h"
#include "worker_channel_fixture.h"

namespace {

constexpr std::uint64_t S = 48000; // one second in frames
constexpr std::uint32_t ID = 5;

// Songs of 100, 200 and 300 seconds with seed 0: cycle 0 plays 2 [0, 300 s), 0 [300 s, 400 s),
// 1 [400 s, 600 s); cycle 1 plays 2 [600 s, 900 s), 1 [900 s, 1100 s), 0 [1100 s, 1200 s).
StationRef schedule_station(bool local) {
    return station_test::station_with_songs(ID, local, {100 * S, 200 * S, 300 * S}, 0);
}

class Skip : public station_test::StationListsTest {
protected:
    void SetUp() override {
        StationListsTest::SetUp();
        if (!WorkerChannel::instance().stored())
            GTEST_SKIP() << "COMMANDS already holds a sender that is not the test channel's";
        WorkerChannel::instance().drain();
    }
    void TearDown() override {
        WorkerChannel::instance().drain();
        StationListsTest::TearDown();
    }
    static std::vector<WorkerMessage> sent() { return WorkerChannel::instance().drain(); }

    // A queue from one second before now to eight seconds after it.
    static void fill_queue(Station& station, std::uint64_t now) {
        std::lock_guard guard(station.lock);
        station.state.queue.release();
        station.state.queue_start = now - S;
        station.state.queue.push_back_zeros(2 * 9 * S);
        station.state.now_playing = NowPlayingCache{0, 0, 0, ~0ull};
    }

    static Timeline timeline_of(Station& station) {
        std::lock_guard guard(station.lock);
        return station.state.timetable.timeline;
    }
};

struct SkipCase {
    const char* what;
    std::int32_t direction;
    std::uint64_t at;     // the position where the skip takes effect (clock frame d, offset 0)
    std::uint64_t target; // the position d plays afterwards
};

class SkipTargets : public Skip, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTargets, MoveTheTimelineAtTheSwitchFrame) {
    const SkipCase& c = GetParam();
    const StationRef station = schedule_station(true);
    const std::uint64_t now = c.at - 9600;
    fill_queue(*station, now);
    skip_song_at(station, c.direction, now);

    const Timeline timeline = timeline_of(*station);
    EXPECT_EQ(timeline.switch_at, c.at);
    EXPECT_EQ(timeline.offset, static_cast<std::int64_t>(c.target) - static_cast<std::int64_t>(c.at));
    EXPECT_EQ(timeline.offset_before, 0);
    EXPECT_EQ(position_at(timeline, c.at), c.target);
    EXPECT_EQ(position_at(timeline, c.at - 1), c.at - 1); // the 0.2 s before keep the old song
    std::lock_guard guard(station->lock);
    EXPECT_EQ(station->state.queue_end(), c.at); // audio from the switch frame on is dropped
    EXPECT_EQ(station->state.queue_start, now - S);
    EXPECT_FALSE(station->state.now_playing);
}

INSTANTIATE_TEST_SUITE_P(
    Skip, SkipTargets,
    testing::Values(SkipCase{"next 10 s into a song", +1, 10 * S, 300 * S},
                    SkipCase{"next on a cycle's last song", +1, 410 * S, 600 * S},
                    SkipCase{"back 6 s into a song restarts it", -1, 306 * S, 300 * S},
                    SkipCase{"back 4 s into a song", -1, 304 * S, 0},
                    SkipCase{"back exactly 5 s into a song", -1, 305 * S, 0},
                    SkipCase{"back just over 5 s into a song", -1, 305 * S + 1, 300 * S},
                    SkipCase{"back on a cycle's first song", -1, 604 * S, 400 * S},
                    SkipCase{"back on the very first song", -1, 100000, 0},
                    SkipCase{"direction 0 is back", 0, 304 * S, 0}),
    [](const testing::TestParamInfo<SkipCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(Skip, TwoNextSkipsInARow) {
    const StationRef station = schedule_station(true);
    const std::uint64_t now = 10 * S - 9600;
    skip_song_at(station, +1, now);
    const Timeline first = timeline_of(*station);
    skip_song_at(station, +1, now + 100);
    const Timeline second = timeline_of(*station);
    EXPECT_EQ(second.offset_before, first.offset);
    EXPECT_EQ(second.switch_at, 10 * S + 100);
    EXPECT_EQ(position_at(second, 10 * S + 100), 400 * S); // two songs on: song 1
    EXPECT_EQ(position_at(second, 10 * S + 99), 300 * S + 99);
}

// Right after the player's early-end jump the Timeline switches up to 8 s ahead;
// a skip before that frame goes on from the programme in force at its own switch
// frame, and the audio queued before it keeps its positions.
TEST_F(Skip, BeforeAnEarlierSwitchTakesTheOffsetInForceThere) {
    const StationRef station = schedule_station(true);
    const std::uint64_t now = 10 * S - 9600;
    const std::int64_t jumped = static_cast<std::int64_t>(285 * S); // song 2 gave out at 15 s: song 0 from there
    {
        std::lock_guard guard(station->lock);
        station->state.timetable.timeline = Timeline{jumped, 0, 15 * S};
    }
    skip_song_at(station, +1, now);
    const Timeline timeline = timeline_of(*station);
    EXPECT_EQ(timeline.switch_at, 10 * S);
    EXPECT_EQ(timeline.offset_before, 0);
    EXPECT_EQ(position_at(timeline, 10 * S), 300 * S); // the song after song 2, which plays at 10 s
    for (const std::uint64_t u : {std::uint64_t{0}, now, 10 * S - 1}) EXPECT_EQ(position_at(timeline, u), u) << u;
}

TEST_F(Skip, RaisesTheCountersAndAsksForOneSave) {
    const StationRef station = schedule_station(true);
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const std::uint32_t changes = CHANGES.load();
    const std::uint32_t pending = PENDING_COMMANDS.load();
    skip_song_at(station, +1, 10 * S);
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 1);
    EXPECT_EQ(CHANGES.load(), changes + 1);
    EXPECT_EQ(PENDING_COMMANDS.load(), pending + 1);
    EXPECT_EQ(message_names(sent()), std::vector<std::string>{"SaveMemory"});
}

TEST_F(Skip, AStationWithoutSongsKeepsItsTimelineButIsCut) {
    const StationRef station = new_station(ID, true, "empty");
    {
        std::lock_guard guard(station->lock);
        station->state.timetable.timeline = Timeline{7, 8, 9};
    }
    const std::uint64_t now = 1000 * S;
    fill_queue(*station, now);
    const std::uint32_t changes = CHANGES.load();
    skip_song_at(station, +1, now);
    const Timeline timeline = timeline_of(*station);
    EXPECT_EQ(timeline.offset, 7);
    EXPECT_EQ(timeline.offset_before, 8);
    EXPECT_EQ(timeline.switch_at, 9u);
    EXPECT_EQ(CHANGES.load(), changes + 1);
    EXPECT_EQ(sent().size(), 1u);
    std::lock_guard guard(station->lock);
    EXPECT_EQ(station->state.queue_end(), now + 9600);
    EXPECT_FALSE(station->state.now_playing);
}

TEST_F(Skip, CoopStationsAreLeftAlone) {
    const StationRef station = schedule_station(false);
    const std::uint64_t now = 10 * S;
    fill_queue(*station, now);
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const std::uint32_t changes = CHANGES.load();
    skip_song_at(station, +1, now);
    skip_song(station, -1);
    EXPECT_EQ(timeline_of(*station).offset, 0);
    EXPECT_EQ(timeline_of(*station).switch_at, 0u);
    EXPECT_EQ(STATIONS_GENERATION.load(), generation);
    EXPECT_EQ(CHANGES.load(), changes);
    EXPECT_TRUE(sent().empty());
    std::lock_guard guard(station->lock);
    EXPECT_EQ(station->state.queue_frames(), 9 * S);
    EXPECT_TRUE(station->state.now_playing);
}

TEST(NowPlaying, Text) {
    EXPECT_EQ(now_playing_text(Song{"", "T", "A", 1}), "A - T");
    EXPECT_EQ(now_playing_text(Song{"", "T", "", 1}), "T");
    EXPECT_EQ(now_playing_text(Song{"", "", "", 1}), "");
}

TEST(NowPlaying, FindsTheSongAndItsSpan) {
    const StationRef station = schedule_station(true);
    std::lock_guard guard(station->lock);
    StationState& state = station->state;
    EXPECT_EQ(song_now_playing(state, 10 * S), std::optional<std::uint64_t>(2));
    ASSERT_TRUE(state.now_playing);
    EXPECT_EQ(state.now_playing->song_start, 0u);
    EXPECT_EQ(state.now_playing->valid_from, 0u);
    EXPECT_EQ(state.now_playing->valid_to, 300 * S);

    // 50 s ahead from 250 s on: before the switch song 2 is cut at the switch...
    state.timetable.timeline = Timeline{static_cast<std::int64_t>(50 * S), 0, 250 * S};
    state.now_playing.reset();
    EXPECT_EQ(song_now_playing(state, 100 * S), std::optional<std::uint64_t>(2));
    EXPECT_EQ(state.now_playing->valid_from, 0u);
    EXPECT_EQ(state.now_playing->valid_to, 250 * S);
    // ...and after it song 0 plays from the switch to its end.
    EXPECT_EQ(song_now_playing(state, 260 * S), std::optional<std::uint64_t>(0));
    EXPECT_EQ(state.now_playing->song_start, 250 * S);
    EXPECT_EQ(state.now_playing->valid_from, 250 * S);
    EXPECT_EQ(state.now_playing->valid_to, 350 * S);
}

TEST(NowPlaying, AnswersFromTheCacheWithinItsSpan) {
    const StationRef station = schedule_station(true);
    std::lock_guard guard(station->lock);
    StationState& state = station->state;
    state.now_playing = NowPlayingCache{1, 0, 100, 1000};
    EXPECT_EQ(song_now_playing(state, 100), std::optional<std::uint64_t>(1));
    EXPECT_EQ(song_now_playing(state, 999), std::optional<std::uint64_t>(1));
    EXPECT_EQ(song_now_playing(state, 1000), std::optional<std::uint64_t>(2)); // looked up again
    state.now_playing = NowPlayingCache{1, 0, 100, 1000};
    EXPECT_EQ(song_now_playing(state, 99), std::optional<std::uint64_t>(2));

    const StationRef empty = new_station(1, true, "empty");
    std::lock_guard empty_guard(empty->lock);
    empty->state.now_playing = NowPlayingCache{0, 0, 0, 0};
    EXPECT_FALSE(song_now_playing(empty->state, 100));
    EXPECT_FALSE(empty->state.now_playing);
}

// A recording double of the game text update and the notification.
struct Recorder {
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> texts;
    std::vector<std::string> notes;
    bool answer = true;
};
Recorder RECORDER;

bool record_texts(RadioState&, std::uint32_t id, const std::string& title, const std::string& artist) {
    RECORDER.texts.emplace_back(id, title, artist);
    return RECORDER.answer;
}
void record_note(std::string_view text) {
    RECORDER.notes.emplace_back(text);
}

class UpdateNowPlaying : public testing::Test {
protected:
    void SetUp() override {
        RECORDER = Recorder{};
        station = new_station(ID, true, "n");
        std::vector<Song> songs{Song{"/a", "First", "Artist", 100 * S}, Song{"/b", "Second", "", 200 * S}};
        std::lock_guard guard(station->lock);
        // Seed 0 with two songs: cycle 0 plays 0 [0, 100 s), then 1 [100 s, 300 s).
        set_songs(station->state, std::move(songs), 0, Timeline{}, 0);
    }
    void update(std::uint64_t now, bool notify) {
        update_now_playing_at(texts, radio, station, notify, now, record_texts, record_note);
    }
    NowPlayingTexts texts;
    RadioState radio;
    StationRef station;
};

TEST_F(UpdateNowPlaying, HandsEachSongOverOnce) {
    update(10 * S, true);
    update(20 * S, true);
    ASSERT_EQ(RECORDER.texts.size(), 1u);
    EXPECT_EQ(RECORDER.texts[0], std::make_tuple(ID, std::string("First"), std::string("Artist")));
    EXPECT_EQ(RECORDER.notes, std::vector<std::string>{"Artist - First"});
    EXPECT_EQ(texts[ID], "Artist - First");

    update(150 * S, true);
    ASSERT_EQ(RECORDER.texts.size(), 2u);
    EXPECT_EQ(RECORDER.texts[1], std::make_tuple(ID, std::string("Second"), std::string("")));
    EXPECT_EQ(RECORDER.notes.back(), "Second");
    EXPECT_EQ(texts[ID], "Second");
}

TEST_F(UpdateNowPlaying, WithoutNotifyOnlyTheGameTexts) {
    update(10 * S, false);
    EXPECT_EQ(RECORDER.texts.size(), 1u);
    EXPECT_TRUE(RECORDER.notes.empty());
    EXPECT_EQ(texts[ID], "Artist - First");
    update(11 * S, true); // the text is known: nothing, not even the notification
    EXPECT_EQ(RECORDER.texts.size(), 1u);
    EXPECT_TRUE(RECORDER.notes.empty());
}

TEST_F(UpdateNowPlaying, AFailedHandOverIsTriedAgain) {
    RECORDER.answer = false;
    update(10 * S, true);
    EXPECT_EQ(RECORDER.texts.size(), 1u);
    EXPECT_TRUE(RECORDER.notes.empty());
    EXPECT_FALSE(texts.contains(ID));
    RECORDER.answer = true;
    update(11 * S, true);
    EXPECT_EQ(RECORDER.texts.size(), 2u);
    EXPECT_EQ(RECORDER.notes, std::vector<std::string>{"Artist - First"});
    EXPECT_EQ(texts[ID], "Artist - First");
}

TEST_F(UpdateNowPlaying, AStationWithoutSongsShowsNothing) {
    const StationRef empty = new_station(9, true, "empty");
    update_now_playing_at(texts, radio, empty, true, 10 * S, record_texts, record_note);
    EXPECT_TRUE(RECORDER.texts.empty());
    EXPECT_TRUE(texts.empty());
}

} // namespace
