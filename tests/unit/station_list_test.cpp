/*
 * Checks the published station lists, the comparison and packing of song lists, and the building
 * of co-op stations from offer records. Own and co-op stations are published separately and
 * joined, own ones first, into the capped list that lookups by id search. A co-op station is built
 * from a record plus the song list received under the record's part; when the current list already
 * has its id, that station is updated in place. Its queued audio then survives or is cut at the
 * present, depending on whether songs or seed changed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hash.h"
#include "platform/platform.h"
#include "share_offer.h"
#include "station.h"
#include "station_test_support.h"

namespace {

using station_test::make_songs;
using station_test::StationListsTest;

// Ids count up from first_id and each name is n plus the id, so lists clash only where their id
// ranges overlap.
StationList make_stations(std::uint32_t first_id, std::size_t count, bool local) {
    StationList list;
    for (std::size_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::uint32_t>(first_id + i);
        std::string name = "n";
        name += std::to_string(id);
        list.push_back(new_station(id, local, name));
    }
    return list;
}

std::vector<std::uint32_t> ids_of(const StationList& list) {
    std::vector<std::uint32_t> ids;
    for (const StationRef& station : list) ids.push_back(station->id);
    return ids;
}

using StationLists = StationListsTest;

TEST_F(StationLists, NewStationStartsEmpty) {
    const StationRef station = new_station(7, false, "Jazz");
    EXPECT_EQ(station->id, 7u);
    EXPECT_FALSE(station->local);
    EXPECT_EQ(station->last_listen.load(), 0u);
    // The fields above are read without the lock, those below through it. songs and song_list_part
    // are dereferenced, so a new station must hold empty lists there and not null pointers.
    const LockedStation locked = lock_station(*station);
    EXPECT_EQ(locked->name, "Jazz");
    EXPECT_FALSE(locked->logo);
    EXPECT_FALSE(locked->feed_mark);
    EXPECT_FALSE(locked->now_playing);
    EXPECT_TRUE(locked->queue.empty());
    EXPECT_EQ(locked->queue_start, 0u);
    EXPECT_TRUE(locked->songs->empty());
    EXPECT_TRUE(locked->song_list_part->empty());
    EXPECT_EQ(locked->seed, 0u);
    EXPECT_EQ(locked->timetable.total, 0u);
    EXPECT_EQ(locked->timetable.timeline.offset, 0);
    EXPECT_EQ(locked->timetable.timeline.switch_at, 0u);
}

// The joined list takes own stations first and stops at MAX_STATIONS, so here no co-op station
// fits. find_station searches the joined list and misses 1001, while the co-op list itself still
// holds its five.
TEST_F(StationLists, HundredOwnStationsHideEveryCoopStation) {
    publish_local_stations(make_stations(1, 100, true));
    publish_remote_stations(make_stations(1001, 5, false));
    const StationList all = snapshot_stations();
    ASSERT_EQ(all.size(), MAX_STATIONS);
    for (const StationRef& station : all) EXPECT_TRUE(station->local);
    EXPECT_TRUE(find_station(100));
    EXPECT_FALSE(find_station(1001));
    EXPECT_EQ(snapshot_remote_stations().size(), 5u);
}

// 60 own stations leave 40 places, so ids 1001 to 1040 get in, in their order, and 1041 cannot be
// found.
TEST_F(StationLists, SixtyAndSixtyGiveTheFirstFortyCoopStations) {
    publish_local_stations(make_stations(1, 60, true));
    publish_remote_stations(make_stations(1001, 60, false));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 60; ++id) expected.push_back(id);
    for (std::uint32_t id = 1001; id <= 1040; ++id) expected.push_back(id);
    EXPECT_EQ(ids_of(snapshot_stations()), expected);
    EXPECT_TRUE(find_station(1040));
    EXPECT_FALSE(find_station(1041));
    EXPECT_FALSE(find_station(5000));
}

// Own stations come first and therefore win a shared id. The co-op station behind it is hidden,
// not lost: once the own list is empty, id 2 leads to it.
TEST_F(StationLists, FindGivesTheFirstWithTheId) {
    StationList own = make_stations(1, 3, true);
    StationList remote = make_stations(2, 2, false); // ids 2 and 3 clash with own stations
    publish_local_stations(own);
    publish_remote_stations(remote);
    EXPECT_EQ(find_station(2), own[1]);
    EXPECT_EQ(find_station(3), own[2]);
    publish_local_stations({});
    EXPECT_EQ(find_station(2), remote[0]);
}

// The counters are global, so the test compares with values read beforehand. Publishing either
// list raises STATIONS_GENERATION, but publishing co-op stations leaves CHANGES alone.
TEST_F(StationLists, PublishingRaisesTheCounters) {
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const std::uint32_t changes = CHANGES.load();
    publish_remote_stations(make_stations(1, 1, false));
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 1);
    EXPECT_EQ(CHANGES.load(), changes);
    publish_local_stations(make_stations(5, 1, true));
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 2);
    EXPECT_EQ(CHANGES.load(), changes + 1);
    EXPECT_TRUE(LIBRARY_READY.load());
}

// A snapshot holds its own references, so a reader can finish with stations 1 and 2 after another
// list has replaced theirs.
TEST_F(StationLists, SnapshotsKeepTheirStationsAfterAReplacement) {
    publish_local_stations(make_stations(1, 2, true));
    const StationList before = snapshot_local_stations();
    publish_local_stations(make_stations(10, 1, true));
    EXPECT_EQ(ids_of(before), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ids_of(snapshot_local_stations()), (std::vector<std::uint32_t>{10}));
}

// Case and trailing spaces count here, unlike in the clash check for co-op stations, where jazz
// and Jazz are the same name.
TEST_F(StationLists, NameLookupIsByteExact) {
    const StationList list{new_station(1, true, "Jazz"), new_station(2, true, "jazz")};
    EXPECT_EQ(find_station_by_name(list, "jazz"), list[1]);
    EXPECT_EQ(find_station_by_name(list, "Jazz"), list[0]);
    EXPECT_FALSE(find_station_by_name({list[0]}, "jazz"));
    EXPECT_FALSE(find_station_by_name(list, "Jazz "));
}

TEST_F(StationLists, KeepsStationsWithSongsAndGivesTheirInfo) {
    const StationRef empty = new_station(1, true, "Empty");
    const StationRef full = station_test::station_with_songs(2, true, {100});
    {
        std::lock_guard guard(full->lock);
        full->state.logo = 0xABCDu;
    }
    const StationList kept = keep_stations_with_songs({empty, full, empty});
    EXPECT_EQ(ids_of(kept), (std::vector<std::uint32_t>{2}));
    const StationInfo info = snapshot_station_info(*full);
    EXPECT_EQ(info.id, 2u);
    EXPECT_EQ(info.name, "station 2");
    EXPECT_EQ(info.logo, std::optional<std::uint64_t>(0xABCDu));
    EXPECT_EQ(clone_station_name(*empty), "Empty");
}

// songs_equal on every pairing of a plain and a packed list: all must agree.
bool equal_every_way(const std::vector<Song>& a, const std::vector<Song>& b) {
    const SongList packed_a = make_song_list(a);
    const SongList packed_b = make_song_list(b);
    // The plain comparison is the reference; a packed list on the left, on the right or on both
    // sides must give the same answer.
    const bool plain = songs_equal(a, b);
    EXPECT_EQ(songs_equal(a, *packed_b), plain);
    EXPECT_EQ(songs_equal(*packed_a, b), plain);
    EXPECT_EQ(songs_equal(*packed_a, *packed_b), plain);
    return plain;
}

// b is reset to a before each new change, so each result comes from a single differing field. The
// last check differs in length instead.
TEST(SongsEqual, ComparesSongBySong) {
    const std::vector<Song> a = make_songs({100, 200});
    std::vector<Song> b = a;
    EXPECT_TRUE(equal_every_way(a, b));
    b[1].artist += "x";
    EXPECT_FALSE(equal_every_way(a, b));
    b = a;
    b[0].title = "other";
    EXPECT_FALSE(equal_every_way(a, b));
    b = a;
    b[0].duration = 101;
    EXPECT_FALSE(equal_every_way(a, b));
    b = a;
    b[0].path = "/music/S0.mp3"; // case counts
    EXPECT_FALSE(equal_every_way(a, b));
    EXPECT_FALSE(equal_every_way(a, make_songs({100})));
}

// Backslash, slash and a doubled slash count as the same separator, while another file name makes
// the songs differ. Two empty paths are equal.
TEST(SongsEqual, PathsCompareAsPaths) {
    std::vector<Song> a = make_songs({100});
    std::vector<Song> b = a;
    a[0].path = "C:\\Music\\a.mp3";
    b[0].path = "C:/Music/a.mp3";
    EXPECT_TRUE(equal_every_way(a, b));
    b[0].path = "C:/Music//a.mp3";
    EXPECT_TRUE(equal_every_way(a, b));
    b[0].path = "C:/Music/b.mp3";
    EXPECT_FALSE(equal_every_way(a, b));
    a[0].path.clear(); // co-op songs carry no paths
    b[0].path.clear();
    EXPECT_TRUE(equal_every_way(a, b));
}

TEST(PackedSongs, HoldsEverySongAsGiven) {
    // Past several marks, with texts whose lengths take one, two and three bytes.
    std::vector<Song> songs;
    // 127 and 128, like 16383 and 16384, lie on either side of a step where the length needs one
    // more byte.
    const std::size_t lengths[] = {0, 1, 127, 128, 300, 16383, 16384, 20000};
    for (std::size_t i = 0; i < 53; ++i) {
        // The artist's length is taken three places further on than the path's, so short and long
        // texts meet in one song: song 0 has an empty path and an artist of 128 letters.
        const std::size_t n = lengths[i % std::size(lengths)];
        songs.push_back(Song{std::string(n, static_cast<char>('a' + i % 26)), "title " + std::to_string(i),
                             std::string(lengths[(i + 3) % std::size(lengths)], 'z'), 1000 + i});
    }
    // The smallest possible song comes last, so an entry without any text has to be found and read
    // at the very end. It adds nothing to the total, which is 53 * 1000 + 1378 = 54378.
    songs.push_back(Song{"", "", "", 0});
    const SongList list = make_song_list(songs);
    ASSERT_EQ(list->size(), songs.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const Song song = (*list)[i];
        EXPECT_EQ(song.path, songs[i].path) << i;
        EXPECT_EQ(song.title, songs[i].title) << i;
        EXPECT_EQ(song.artist, songs[i].artist) << i;
        EXPECT_EQ(song.duration, songs[i].duration) << i;
        // duration(i) gives the value without building the song and must agree with the unpacked
        // one.
        EXPECT_EQ(list->duration(i), songs[i].duration) << i;
        total += songs[i].duration;
    }
    EXPECT_EQ(list->total(), total);
    EXPECT_EQ(std::vector<Song>(list->begin(), list->end()).size(), songs.size());
    EXPECT_THROW(list->at(songs.size()), std::out_of_range);
    EXPECT_TRUE(make_song_list({})->empty());
    EXPECT_TRUE(empty_song_list()->empty());
}

// Holds the inputs from which a co-op station is built: the own names it may clash with, the
// received song lists and a logo folder on disk.
class RemoteStation : public StationListsTest {
protected:
    void SetUp() override {
        StationListsTest::SetUp();
        // The process id keeps test processes that run side by side out of each other's folder.
        // Removing it first clears anything left by an earlier run with the same id.
        logos = std::filesystem::temp_directory_path() /
                ("palvo_remote_logos_" + std::to_string(platform::current_process_id()));
        std::filesystem::remove_all(logos);
        std::filesystem::create_directories(logos);
    }
    void TearDown() override {
        std::filesystem::remove_all(logos);
        StationListsTest::TearDown();
    }

    // current is the list searched for a station to reuse; an empty one forces a new station.
    StationRef build(const OfferRecord& record, const StationList& current, std::uint64_t now = NOW) {
        return build_remote_station_at(record, own_names, "Sam", song_lists, current, logos, now);
    }

    // part is the key under which song_lists must hold the songs. No entry exists until a test
    // adds one, so a record alone gives a station without songs.
    static OfferRecord record(std::uint32_t id, const std::string& name, std::uint64_t part = 0xA1) {
        OfferRecord r;
        r.name = name;
        r.logo = 0x0123456789ABCDEFULL;
        r.part = part;
        r.seed = 777;
        r.offset = -5000;
        r.offset_before = 3000;
        r.switch_at = NOW - 48000;
        r.id = id;
        return r;
    }

    static constexpr std::uint64_t NOW = 50'000'000;
    std::filesystem::path logos;
    std::vector<std::string> own_names{"Jazz", "Rock"};
    ReceivedSongLists song_lists;
};

// Case is ignored in the clash check: jazz meets the own station Jazz and gets the peer's name
// added, in the record's spelling. Blues meets nothing and stays as it is.
TEST_F(RemoteStation, NamesAClashWithThePeersName) {
    EXPECT_EQ(clone_station_name(*build(record(1, "jazz"), {})), "jazz (Sam)");
    EXPECT_EQ(clone_station_name(*build(record(2, "ROCK"), {})), "ROCK (Sam)");
    EXPECT_EQ(clone_station_name(*build(record(3, "Blues"), {})), "Blues");
    const StationRef station = build(record(4, "Blues"), {});
    EXPECT_EQ(station->id, 4u);
    EXPECT_FALSE(station->local);
}

// Nothing is stored under 0xB0, which is not an error: the station is built with its timeline, and
// keep_stations_with_songs leaves it out while it has no songs.
TEST_F(RemoteStation, WithoutItsSongListItHasNoSongsButTheTimeline) {
    const StationRef station = build(record(1, "Blues", 0xB0), {});
    EXPECT_TRUE(keep_stations_with_songs({station}).empty());
    const LockedStation locked = lock_station(*station);
    EXPECT_TRUE(locked->songs->empty());
    EXPECT_EQ(locked->timetable.timeline.offset, -5000);
    EXPECT_EQ(locked->timetable.timeline.offset_before, 3000);
    EXPECT_EQ(locked->timetable.timeline.switch_at, NOW - 48000);
}

// The record's seed goes both to the station and to its timetable. The total is the sum of the
// durations, 1000 + 2000.
TEST_F(RemoteStation, InstallsTheReceivedSongsWithTheRecordsSeedAndTimeline) {
    song_lists[0xA1] = make_song_list(make_songs({1000, 2000}, "p"));
    const StationRef station = build(record(1, "Blues"), {});
    const LockedStation locked = lock_station(*station);
    ASSERT_EQ(locked->songs->size(), 2u);
    EXPECT_EQ((*locked->songs)[1].duration, 2000u);
    EXPECT_EQ(locked->seed, 777u);
    EXPECT_EQ(locked->timetable.seed, 777u);
    EXPECT_EQ(locked->timetable.total, 3000u);
    EXPECT_EQ(locked->timetable.timeline.offset, -5000);
    EXPECT_EQ(locked->timetable.timeline.offset_before, 3000);
}

// Songs and seed are unchanged, so the queued audio and the feed mark stay. The cached now_playing
// is dropped, as it may no longer fit the moved timeline. The name follows the record and now
// clashes with Jazz.
TEST_F(RemoteStation, ReuseByIdKeepsTheQueueWhenNothingButTheTimelineMoved) {
    song_lists[0xA1] = make_song_list(make_songs({1000, 2000}, "p"));
    const StationRef first = build(record(1, "Blues"), {});
    {
        std::lock_guard guard(first->lock);
        first->state.queue_start = NOW - 1000;
        first->state.queue.push_back_zeros(2 * 5000);
        first->state.feed_mark = FeedMark{4, NOW};
        first->state.now_playing = NowPlayingCache{0, 0, 0, 1};
    }
    OfferRecord moved = record(1, "Jazz");
    moved.offset = 123;
    moved.offset_before = 456;
    moved.switch_at = NOW + 9;
    // The match stands second in the list, behind a station with another id, so it has to be found
    // by id and not by place.
    const StationRef again = build(moved, {new_station(9, false, "other"), first});
    ASSERT_EQ(again, first);
    const LockedStation locked = lock_station(*again);
    EXPECT_EQ(locked->name, "Jazz (Sam)");
    EXPECT_EQ(locked->queue_frames(), 5000u);
    ASSERT_TRUE(locked->feed_mark);
    EXPECT_EQ(locked->feed_mark->generation, 4u);
    EXPECT_FALSE(locked->now_playing);
    EXPECT_EQ(locked->timetable.timeline.offset, 123);
    EXPECT_EQ(locked->timetable.timeline.offset_before, 456);
    EXPECT_EQ(locked->timetable.timeline.switch_at, NOW + 9);
}

// The queue covers [NOW - 1000, NOW + 4000). The 1000 frames before now stay, and the 4000 still
// to come are cut because they belong to the old songs or order.
TEST_F(RemoteStation, ANewSongListOrSeedCutsTheQueueAtNow) {
    song_lists[0xA1] = make_song_list(make_songs({1000, 2000}, "p"));
    const StationRef station = build(record(1, "Blues"), {});
    // Run before each rebuild, since the one before leaves only 1000 frames, and a second cut at
    // the same moment would not show.
    const auto fill = [&] {
        std::lock_guard guard(station->lock);
        station->state.queue.release();
        station->state.queue_start = NOW - 1000;
        station->state.queue.push_back_zeros(2 * 5000);
    };
    fill();
    OfferRecord reseeded = record(1, "Blues");
    reseeded.seed = 778;
    // The result can be ignored, because the station in the list is itself changed.
    build(reseeded, {station});
    {
        const LockedStation locked = lock_station(*station);
        EXPECT_EQ(locked->seed, 778u);
        EXPECT_EQ(locked->queue_frames(), 1000u);
    }
    fill();
    song_lists[0xA2] = make_song_list(make_songs({1000, 2001}, "p"));
    build(record(1, "Blues", 0xA2), {station});
    const LockedStation locked = lock_station(*station);
    // 1000 + 2001 = 3001 shows that the new song list was installed.
    EXPECT_EQ(locked->timetable.total, 3001u);
    EXPECT_EQ(locked->queue_frames(), 1000u);
}

// The file is looked for at each build, also when a station is reused, so a logo disappears again
// once its file is gone. The content is not examined: a few bytes of text are enough here.
TEST_F(RemoteStation, LogoOnlyOnceItsFileIsStored) {
    const OfferRecord r = record(1, "Blues");
    const std::filesystem::path png = logos / (hex16(r.logo) + ".png");
    EXPECT_FALSE(snapshot_station_info(*build(r, {})).logo);
    std::filesystem::create_directories(png); // a folder of that name is no logo
    EXPECT_FALSE(snapshot_station_info(*build(r, {})).logo);
    // The empty folder has to go first, or the file of the same name could not be written.
    std::filesystem::remove(png);
    ASSERT_TRUE(platform::write_whole_file(png, "png bytes"));
    const StationRef station = build(r, {});
    EXPECT_EQ(snapshot_station_info(*station).logo, std::optional<std::uint64_t>(r.logo));
    std::filesystem::remove(png);
    EXPECT_FALSE(snapshot_station_info(*build(r, {station})).logo);
}

} // namespace
