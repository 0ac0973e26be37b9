// The worker's reload with the real worker thread: the two publications, the
// stations kept by name with their queue and clock, the rename through the
// menu's edit, the cap of 100 stations, and the stop flag during a long read.
//
// The worker finds palvoradio.ini and its palvoradio folder in module_dir,
// which is empty in a test process (no module file name): each test makes its
// own folder the current one. STOP is never cleared, so the stop test runs
// only in a process of its own (--gtest_filter=ReloadStop.*); every other test
// ends its worker by dropping the channel's sender.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock.h"
#include "config.h"
#include "folders.h"
#include "hash.h"
#include "host/log_lines.h"
#include "host/palvohook_control.h"
#include "library.h"
#include "memory_file.h"
#include "music_fixture.h"
#include "path_order.h"
#include "platform/platform.h"
#include "plugin/channel.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station.h"
#include "text.h"
#include "worker_channel_fixture.h"
#include "worker_thread.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr auto HANDLED_LIMIT = std::chrono::seconds(60);
// Files the cache does not know yet: enough that reading them takes far longer
// than the checks made while the worker reads.
constexpr int NEW_FILES = 1000;
const std::string PLAYER = "0123456789abcdef";

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// One short song; every copy under another name is another song (its title is the file's stem).
std::optional<fs::path> short_song() {
    return music_fixture::music_file(MusicSpec{Encoding::mp3, 44100, 2, 4410});
}

#define SONG_OR_SKIP(name)                                                        \
    const std::optional<fs::path> name##_file = short_song();                     \
    if (!name##_file) GTEST_SKIP() << music_fixture::unavailable_reason();        \
    const fs::path& name = *name##_file

// "{prefix}{i:04}": the stem of a numbered song, and so its title.
std::string numbered(const std::string& prefix, int i) {
    std::string number = std::to_string(i);
    number.insert(0, 4 - std::min<std::size_t>(4, number.size()), '0');
    return prefix + number;
}

// Copies of `song` named {prefix}{i:04}.mp3 for i below count; those already there stay.
void copy_songs(const fs::path& song, const fs::path& folder, const std::string& prefix, int count) {
    fs::create_directories(folder);
    const std::string bytes = platform::read_whole_file(song).bytes;
    ASSERT_FALSE(bytes.empty()) << path_to_utf8(song);
    for (int i = 0; i < count; ++i) {
        const fs::path target = folder / path_from_utf8(numbered(prefix, i) + ".mp3");
        if (fs::exists(target)) continue;
        ASSERT_TRUE(platform::write_whole_file(target, bytes)) << path_to_utf8(target);
    }
}

std::vector<std::string> titles_of(const std::string& prefix, int from, int to) {
    std::vector<std::string> titles;
    for (int i = from; i < to; ++i) titles.push_back(numbered(prefix, i));
    return titles;
}

// A folder of NEW_FILES songs n0000.mp3... after a file a.mp3 that cannot be
// played, which a read therefore meets first and logs. Each test's own song
// cache has never seen it; it is made once and kept beside the test music,
// since making a thousand files costs seconds under wine. Made under a name
// of its own and renamed into place whole, so that test processes running at
// once never see a part of it.
fs::path many_new_songs(const fs::path& song) {
    const fs::path folder =
        music_fixture::cache_folder() /
        path_from_utf8("reload-" + std::to_string(NEW_FILES) + "-" + path_to_utf8(song.stem()));
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder;
    const fs::path making = folder.parent_path() /
                            path_from_utf8(path_to_utf8(folder.filename()) + ".making-" +
                                           std::to_string(platform::current_process_id()));
    fs::remove_all(making, error);
    copy_songs(song, making, "n", NEW_FILES);
    EXPECT_TRUE(platform::write_whole_file(making / "a.mp3", "not a song"));
    if (::testing::Test::HasFailure()) return folder; // never put a part of it in place
    fs::rename(making, folder, error);
    if (error) fs::remove_all(making, error); // another process was first
    return folder;
}

bool is_junk_line(const std::string& line) {
    const std::string start = "palvoradio: cannot play ";
    return line.rfind(start, 0) == 0 && line.size() >= start.size() + 5 &&
           line.compare(line.size() - 5, 5, "a.mp3") == 0;
}

std::string settings_section(const std::string& name, const fs::path& folder) {
    return "[" + name + "]\nfolder = " + path_to_utf8(folder) + "\n";
}

void write_text(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::write_whole_file(file, text)) << path_to_utf8(file);
}

std::string read_text(const fs::path& file) {
    return platform::read_whole_file(file).bytes;
}

fs::path songs_tsv() {
    return data_dir() / "songs.tsv";
}

fs::path memory_tsv() {
    return data_dir() / "memory.tsv";
}

// Every log line recorded since the last palvohook_reset.
using palvohook_test::log_lines;

// A station as seen at one moment, everything copied under its mutex.
struct StationView {
    StationRef station;
    std::string name;
    std::vector<std::string> titles;
    SongList songs;
    SongListPart song_list_part;
    Timeline timeline;
    std::uint64_t queue_start = 0;
    std::vector<std::int16_t> queue;
    std::optional<FeedMark> feed_mark;
};

StationView view_of(const StationRef& station) {
    StationView view;
    view.station = station;
    const LockedStation locked = lock_station(*station);
    view.name = locked->name;
    for (const Song& song : *locked->songs) view.titles.push_back(song.title);
    view.songs = locked->songs;
    view.song_list_part = locked->song_list_part;
    view.timeline = locked->timetable.timeline;
    view.queue_start = locked->queue_start;
    view.queue.resize(locked->queue.size());
    locked->queue.copy_out(0, view.queue.data(), view.queue.size());
    view.feed_mark = locked->feed_mark;
    return view;
}

std::vector<StationView> view_stations() {
    std::vector<StationView> views;
    for (const StationRef& station : snapshot_local_stations()) views.push_back(view_of(station));
    return views;
}

std::vector<std::string> names_of(const std::vector<StationView>& views) {
    std::vector<std::string> names;
    for (const StationView& view : views) names.push_back(view.name);
    return names;
}

bool same_timeline(const Timeline& a, const Timeline& b) {
    return a.offset == b.offset && a.offset_before == b.offset_before && a.switch_at == b.switch_at;
}

// Every message sent so far handled to its end.
bool all_handled() {
    return wait_for([] { return PENDING_COMMANDS.load() == 0; }, HANDLED_LIMIT);
}

// A folder of the test's own that holds the settings file and the plug-in's
// palvoradio folder (it is the current folder while the test runs) and the music.
class ReloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<unsigned> counter{0};
        ASSERT_FALSE(STOP.load()) << "STOP is set: the stop test must run in a process of its own";
        home = fs::temp_directory_path() / path_from_utf8("palvoradio-reload-" +
                                                          std::to_string(platform::current_process_id()) + "-" +
                                                          std::to_string(counter.fetch_add(1)));
        fs::remove_all(home);
        fs::create_directories(home);
        fs::current_path(home);
        // The fallback station's "Music" folder stays inside the test's folder.
        platform::set_env("USERPROFILE", path_to_utf8(home));
        publish_local_stations({}); // no station of an earlier test is reused
        palvohook_reset();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(home, ignored);
    }

    fs::path music(const std::string& name) const { return home / "music" / path_from_utf8(name); }

    static void write_settings(const std::string& text) { write_text(settings_path(), text); }
    static void write_memory(const std::string& text) { write_text(memory_tsv(), text); }

    fs::path home;
};

} // namespace

TEST_F(ReloadTest, PublishesTheCachedSongsFirstAndTheReadSongsAfter) {
    SONG_OR_SKIP(song);
    const fs::path many = many_new_songs(song);
    copy_songs(song, music("Growing"), "g", 2);
    copy_songs(song, music("Cached"), "c", 3);
    write_settings(settings_section("Growing", music("Growing")) + settings_section("Cached", music("Cached")));
    {
        WorkerThread worker; // the first start reads both folders into songs.tsv
        worker.send(worker_message::Reload{});
        ASSERT_TRUE(all_handled());
    }
    ASSERT_EQ(load_song_cache(songs_tsv()).by_path.size(), 5u);

    // A new start of the game, after a folder of many new files was added to
    // the first station (read first, so the first publication stays in place
    // while they are read).
    write_settings(settings_section("Growing", music("Growing")) + "folder = " + path_to_utf8(many) + "\n" +
                   settings_section("Cached", music("Cached")));
    publish_local_stations({});
    palvohook_reset();
    const std::uint32_t generation = STATIONS_GENERATION.load();
    WorkerThread worker;
    worker.send(worker_message::Reload{});

    ASSERT_TRUE(wait_for([&] { return STATIONS_GENERATION.load() != generation; }, HANDLED_LIMIT));
    const std::vector<StationView> first = view_stations();
    ASSERT_EQ(STATIONS_GENERATION.load(), generation + 1) << "the read ended before the first publication was seen";
    EXPECT_THAT(names_of(first), ElementsAre("Growing", "Cached"));
    ASSERT_EQ(first.size(), 2u);
    // Every configured station is there at once, with the songs the cache knew.
    EXPECT_THAT(first[0].titles, ElementsAre("g0000", "g0001"));
    EXPECT_THAT(first[1].titles, ElementsAre("c0000", "c0001", "c0002"));

    ASSERT_TRUE(all_handled());
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 2);
    const std::vector<StationView> second = view_stations();
    ASSERT_EQ(second.size(), 2u);
    std::vector<std::string> own = titles_of("g", 0, 2);
    std::vector<std::string> added = titles_of("n", 0, NEW_FILES);
    const bool own_first =
        path_less(path_to_utf8(music("Growing") / "g0000.mp3"), path_to_utf8(many / "n0000.mp3"));
    std::vector<std::string> all = own_first ? own : added;
    for (const std::string& title : own_first ? added : own) all.push_back(title);
    EXPECT_THAT(second[0].titles, ElementsAreArray(all));
    EXPECT_THAT(second[1].titles, ElementsAre("c0000", "c0001", "c0002"));
    // The same stations, and the unchanged list was not installed again.
    EXPECT_EQ(second[0].station, first[0].station);
    EXPECT_EQ(second[1].station, first[1].station);
    EXPECT_EQ(second[1].songs, first[1].songs);
    // Saved by the reload itself, not only when the worker ends: every file, the one that cannot be played too.
    EXPECT_EQ(load_song_cache(songs_tsv()).by_path.size(), 5u + NEW_FILES + 1);
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "palvoradio: \"Growing\": 2 songs in 2 folders");
    EXPECT_EQ(lines[1], "palvoradio: \"Cached\": 3 songs in 1 folders");
    EXPECT_TRUE(is_junk_line(lines[2])) << lines[2];
    EXPECT_EQ(lines[3], "palvoradio: \"Growing\": " + std::to_string(2 + NEW_FILES) + " songs in 2 folders");
}

TEST_F(ReloadTest, StationsKeptByNameKeepTheirQueueAndClock) {
    SONG_OR_SKIP(song);
    copy_songs(song, music("Jazz"), "j", 3);
    copy_songs(song, music("Rock"), "r", 2);
    copy_songs(song, music("Gone"), "x", 1);
    copy_songs(song, music("Pop"), "p", 1);
    write_settings(settings_section("Jazz", music("Jazz")) + settings_section("Rock", music("Rock")) +
                   settings_section("Gone", music("Gone")));
    WorkerThread worker;
    worker.send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const std::vector<StationView> before = view_stations();
    ASSERT_THAT(names_of(before), ElementsAre("Jazz", "Rock", "Gone"));
    const std::uint32_t gone_id = before[2].station->id;

    // Jazz and Rock are playing: audio queued from a second ago to two seconds
    // ahead, a feed mark, and a clock moved by a skip.
    const std::uint64_t now = SampleClock::now();
    std::vector<std::int16_t> samples(2 * 3 * SAMPLE_RATE);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7);
    for (const StationView& playing : {before[0], before[1]}) {
        const LockedStation locked = lock_station(*playing.station);
        locked->queue_start = now - SAMPLE_RATE;
        locked->queue.push_back(samples);
        locked->feed_mark = FeedMark{3, now};
        locked->timetable.timeline = Timeline{123456, 0, now - 100};
    }
    const StationView jazz = view_of(before[0].station);
    const StationView rock = view_of(before[1].station);

    // Rock gets one more song and Gone's folder, whose song the cache knows;
    // Gone leaves; Pop comes first.
    copy_songs(song, music("Rock"), "r", 3);
    write_settings(settings_section("Pop", music("Pop")) + settings_section("Rock", music("Rock")) +
                   "folder = " + path_to_utf8(music("Gone")) + "\n" + settings_section("Jazz", music("Jazz")));
    palvohook_reset();
    worker.send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());

    const std::vector<StationView> after = view_stations();
    ASSERT_THAT(names_of(after), ElementsAre("Pop", "Rock", "Jazz"));
    // Jazz, unchanged: the same station, nothing of its playing state touched.
    EXPECT_EQ(after[2].station, jazz.station);
    EXPECT_EQ(after[2].songs, jazz.songs);
    EXPECT_EQ(after[2].song_list_part, jazz.song_list_part);
    EXPECT_TRUE(same_timeline(after[2].timeline, jazz.timeline));
    EXPECT_EQ(after[2].queue_start, jazz.queue_start);
    EXPECT_TRUE(after[2].queue == jazz.queue) << "the queue of an unchanged station was changed";
    ASSERT_TRUE(after[2].feed_mark.has_value());
    EXPECT_EQ(after[2].feed_mark->generation, 3u);
    // Rock, with a new song list: the same station keeps its clock; its queue
    // from now on belonged to the old list and is cut.
    EXPECT_EQ(after[1].station, rock.station);
    EXPECT_THAT(after[1].titles, ElementsAre("x0000", "r0000", "r0001", "r0002"));
    EXPECT_TRUE(same_timeline(after[1].timeline, rock.timeline));
    EXPECT_LE(after[1].queue_start + after[1].queue.size() / 2, SampleClock::now());
    EXPECT_GT(after[1].queue.size(), 0u) << "the history before now is kept";
    // Gone is gone everywhere.
    EXPECT_EQ(find_station(gone_id), nullptr);
    // A station that has songs is installed once, from the read (not first from the cache).
    EXPECT_THAT(log_lines(), ElementsAre("palvoradio: \"Pop\": 1 songs in 1 folders",
                                         "palvoradio: \"Rock\": 4 songs in 2 folders"));
}

TEST_F(ReloadTest, RenameThroughTheMenuKeepsTheClock) {
    ASSERT_TRUE(WorkerChannel::instance().stored()) << "COMMANDS holds another sender";
    SONG_OR_SKIP(song);
    copy_songs(song, music("Jazz"), "j", 2);
    copy_songs(song, music("Soul"), "s", 1);
    write_settings(settings_section("Jazz", music("Jazz")) + settings_section("Soul", music("Soul")));
    write_memory("player\t" + PLAYER + "\nclock\t-123456\tJazz\nclock\t777\tsoul\n");
    std::optional<WorkerThread> worker(std::in_place);
    worker->send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const std::vector<StationView> before = view_stations();
    ASSERT_THAT(names_of(before), ElementsAre("Jazz", "Soul"));
    EXPECT_EQ(before[0].timeline.offset, -123456);
    EXPECT_EQ(before[1].timeline.offset, 0) << "the clock saved for soul is not Soul's";

    // By hand in the file, Soul becomes soul: no station has that name, so a
    // new one is made, with the id and the saved clock of the new name.
    write_settings(settings_section("Jazz", music("Jazz")) + settings_section("soul", music("Soul")));
    worker->send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const std::vector<StationView> by_hand = view_stations();
    ASSERT_THAT(names_of(by_hand), ElementsAre("Jazz", "soul"));
    EXPECT_NE(by_hand[1].station, before[1].station);
    EXPECT_EQ(by_hand[1].station->id, label_hash(PLAYER + "soul"));
    EXPECT_EQ(by_hand[1].timeline.offset, 777);
    EXPECT_EQ(by_hand[0].station, before[0].station);

    // The menu's edit renames the running station and asks the worker for a
    // reload and then for the clocks to be saved: the worker gets what it sent.
    rename_station("Jazz", "Blues");
    const std::vector<WorkerMessage> sent = WorkerChannel::instance().drain();
    EXPECT_THAT(message_names(sent), ElementsAre("Reload", "SaveMemory"));
    for (const WorkerMessage& message : sent) worker->send(message);
    ASSERT_TRUE(all_handled());

    const std::vector<StationView> renamed = view_stations();
    ASSERT_THAT(names_of(renamed), ElementsAre("Blues", "soul"));
    EXPECT_EQ(renamed[0].station, before[0].station);
    EXPECT_EQ(renamed[0].station->id, label_hash(PLAYER + "Jazz")) << "an id never changes";
    EXPECT_EQ(renamed[0].songs, before[0].songs);
    EXPECT_TRUE(same_timeline(renamed[0].timeline, before[0].timeline));
    // The old name's entry belongs to no station now and stays before the new ones.
    EXPECT_EQ(read_text(memory_tsv()),
              "player\t" + PLAYER + "\nclock\t-123456\tJazz\nclock\t-123456\tBlues\nclock\t777\tsoul\n");
    worker.reset();

    // A later start of the game: the renamed station is new, and takes its clock.
    publish_local_stations({});
    worker.emplace();
    worker->send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const std::vector<StationView> restarted = view_stations();
    ASSERT_THAT(names_of(restarted), ElementsAre("Blues", "soul"));
    EXPECT_NE(restarted[0].station, before[0].station);
    EXPECT_EQ(restarted[0].station->id, label_hash(PLAYER + "Blues"));
    EXPECT_EQ(restarted[0].timeline.offset, -123456);
    EXPECT_EQ(restarted[0].timeline.offset_before, -123456);
    EXPECT_THAT(restarted[0].titles, ElementsAre("j0000", "j0001"));
}

TEST_F(ReloadTest, ANewStationOfARenamedStationsOldNameGetsAnIdOfItsOwn) {
    ASSERT_TRUE(WorkerChannel::instance().stored()) << "COMMANDS holds another sender";
    WorkerChannel::instance().drain();
    SONG_OR_SKIP(song);
    copy_songs(song, music("Jazz"), "j", 2);
    copy_songs(song, music("New"), "n", 1);
    write_settings(settings_section("Jazz", music("Jazz")));
    write_memory("player\t" + PLAYER + "\n");
    std::optional<WorkerThread> worker(std::in_place);
    worker->send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const StationRef renamed = find_station(label_hash(PLAYER + "Jazz"));
    ASSERT_NE(renamed, nullptr);

    // Jazz becomes Blues through the menu and keeps its id; then a new station
    // takes the old name, ahead of Blues in the file so that it is made before
    // Blues is found.
    rename_station("Jazz", "Blues");
    for (const WorkerMessage& message : WorkerChannel::instance().drain()) worker->send(message);
    ASSERT_TRUE(all_handled());
    write_settings(settings_section("Jazz", music("New")) + settings_section("Blues", music("Jazz")));
    for (int reload = 1; reload <= 2; ++reload) {
        worker->send(worker_message::Reload{});
        ASSERT_TRUE(all_handled());
        const std::vector<StationView> stations = view_stations();
        ASSERT_THAT(names_of(stations), ElementsAre("Jazz", "Blues")) << "reload " << reload;
        EXPECT_EQ(stations[1].station, renamed);
        EXPECT_EQ(renamed->id, label_hash(PLAYER + "Jazz")) << "an id never changes";
        EXPECT_EQ(stations[0].station->id, label_hash(PLAYER + "Jazz\n1")) << "reload " << reload;
        EXPECT_EQ(find_station(renamed->id), renamed);
        EXPECT_EQ(find_station(stations[0].station->id), stations[0].station);
        EXPECT_THAT(stations[0].titles, ElementsAre("n0000"));
    }
    worker.reset();

    // A later start of the game: each station has the id of its own name.
    publish_local_stations({});
    worker.emplace();
    worker->send(worker_message::Reload{});
    ASSERT_TRUE(all_handled());
    const std::vector<StationView> restarted = view_stations();
    ASSERT_THAT(names_of(restarted), ElementsAre("Jazz", "Blues"));
    EXPECT_EQ(restarted[0].station->id, label_hash(PLAYER + "Jazz"));
    EXPECT_EQ(restarted[1].station->id, label_hash(PLAYER + "Blues"));
}

TEST_F(ReloadTest, OnlyTheFirstHundredStationsExist) {
    SONG_OR_SKIP(song);
    copy_songs(song, music("Shared"), "s", 1);
    std::string settings;
    for (int i = 1; i <= 120; ++i) {
        const std::string name = "Station " + std::to_string(i);
        // Past the hundredth, each station's own folder, to show it is never read.
        settings += settings_section(name, i <= 100 ? music("Shared") : music(name));
        if (i > 100) copy_songs(song, music(name), "t", 1);
    }
    write_settings("nonsense\n" + settings);
    write_memory("player\t" + PLAYER + "\n");
    const std::string warning = "palvoradio: palvoradio.ini: ignored \"nonsense\"";
    const std::string too_many = "palvoradio: palvoradio.ini: 120 stations, only the first 100 are used";

    // Each reload: the file's warnings, then the one line about the stations left out.
    WorkerThread worker;
    for (int reload = 1; reload <= 2; ++reload) {
        palvohook_reset();
        worker.send(worker_message::Reload{});
        ASSERT_TRUE(all_handled());
        const std::vector<std::string> lines = log_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], warning) << "reload " << reload;
        EXPECT_EQ(lines[1], too_many) << "reload " << reload;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), too_many), 1) << "reload " << reload;
        for (const std::string& line : lines)
            for (int i = 101; i <= 120; ++i)
                EXPECT_EQ(line.find("\"Station " + std::to_string(i) + "\""), std::string::npos) << line;
    }

    const std::vector<StationView> stations = view_stations();
    ASSERT_EQ(stations.size(), 100u);
    EXPECT_EQ(stations.front().name, "Station 1");
    EXPECT_EQ(stations.back().name, "Station 100");
    EXPECT_THAT(stations.back().titles, ElementsAre("s0000"));
    EXPECT_EQ(snapshot_stations().size(), 100u);
    for (int i = 101; i <= 120; ++i)
        EXPECT_EQ(find_station(label_hash(PLAYER + "Station " + std::to_string(i))), nullptr) << i;
    // Their folders were never read.
    const SongCache cache = load_song_cache(songs_tsv());
    EXPECT_EQ(cache.by_path.size(), 1u);
    // The settings keep all of them (the menu shows the first 100).
    EXPECT_EQ(current_settings()->stations.size(), 120u);
}

TEST_F(ReloadTest, ASettingsFileThatCannotBeUsedIsNamedOnEachReload) {
    write_settings("[Rock]\nfolder = \xFF\n");
    const std::string why = "palvoradio: palvoradio.ini: the file is not valid UTF-8 text: the default settings are used";
    WorkerThread worker;
    for (int reload = 1; reload <= 2; ++reload) {
        palvohook_reset();
        worker.send(worker_message::Reload{});
        ASSERT_TRUE(all_handled());
        const std::vector<std::string> lines = log_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), why), 1) << "reload " << reload << ": "
                                                                  << ::testing::PrintToString(lines);
        EXPECT_THAT(names_of(view_stations()), ElementsAre("My Radio"));
    }
}

// The menu's browser has the worker count the songs of the folder it shows.
using CountFolderTest = ReloadTest;

namespace {

// A folder of `songs` files the scan counts (their content does not matter),
// beside a file it does not count, some of them one folder down.
fs::path song_folder(const fs::path& folder, int songs) {
    fs::create_directories(folder / "sub");
    for (int i = 0; i < songs; ++i)
        write_text(folder / (i % 2 == 0 ? fs::path("sub") : fs::path()) /
                       path_from_utf8(numbered("s", i) + (i % 3 == 0 ? ".FLAC" : ".mp3")),
                   "x");
    write_text(folder / "cover.jpg", "x");
    return folder;
}

} // namespace

TEST_F(CountFolderTest, TheCountIsStoredForItsFolderOnly) {
    const fs::path a = song_folder(music("A"), 5);
    const fs::path b = song_folder(music("B"), 2);
    WorkerThread worker;
    worker.send(worker_message::CountFolder{a});
    ASSERT_TRUE(all_handled());
    EXPECT_EQ(scan_result_for(a), 5u);
    EXPECT_EQ(scan_result_for(path_from_utf8(path_to_utf8(a) + "/")), 5u);
    EXPECT_EQ(scan_result_for(b), std::nullopt);
    // Only the last count is kept.
    worker.send(worker_message::CountFolder{b});
    ASSERT_TRUE(all_handled());
    EXPECT_EQ(scan_result_for(b), 2u);
    EXPECT_EQ(scan_result_for(a), std::nullopt);
}

TEST_F(CountFolderTest, TwoCountsInARowStoreOnlyTheSecond) {
    const fs::path a = song_folder(music("A"), 5);
    const fs::path b = song_folder(music("B"), 2);
    WorkerThread worker({worker_message::CountFolder{a}, worker_message::CountFolder{b}});
    ASSERT_TRUE(all_handled());
    EXPECT_EQ(scan_result_for(b), 2u);
    EXPECT_EQ(scan_result_for(a), std::nullopt);
}

TEST_F(CountFolderTest, ACountWithAnotherMessageBehindItIsDropped) {
    const fs::path a = song_folder(music("A"), 5);
    const fs::path b = song_folder(music("B"), 2);
    {
        WorkerThread worker;
        worker.send(worker_message::CountFolder{b});
        ASSERT_TRUE(all_handled());
    }
    ASSERT_EQ(scan_result_for(b), 2u);
    // The count of A gives way to the message behind it and is never stored,
    // not even cut short: the count stored before stays.
    WorkerThread worker({worker_message::CountFolder{a}, worker_message::SaveMemory{}});
    ASSERT_TRUE(all_handled());
    EXPECT_EQ(scan_result_for(a), std::nullopt);
    EXPECT_EQ(scan_result_for(b), 2u);
}

// Runs only alone in its process (STOP is never cleared): ctest starts it so.
TEST(ReloadStop, StopDuringALongReadEndsTheWorkerAndKeepsTheFirstPublication) {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "sets STOP: runs only in a process of its own (--gtest_filter=ReloadStop.*)";
    SONG_OR_SKIP(song);
    const fs::path home = fs::temp_directory_path() /
                          path_from_utf8("palvoradio-reload-stop-" + std::to_string(platform::current_process_id()));
    fs::remove_all(home);
    fs::create_directories(home);
    fs::current_path(home);
    platform::set_env("USERPROFILE", path_to_utf8(home));
    const fs::path big = home / "music" / "Big";
    const fs::path small = home / "music" / "Small";
    copy_songs(song, big, "b", 2);
    copy_songs(song, small, "s", 1);
    write_text(settings_path(), settings_section("Big", big) + settings_section("Small", small));
    {
        WorkerThread worker;
        worker.send(worker_message::Reload{});
        ASSERT_TRUE(all_handled());
    }
    ASSERT_EQ(load_song_cache(songs_tsv()).by_path.size(), 3u);

    // A new start, after a folder of many new files was added to the first
    // station: the first file of it, which cannot be played, tells by its log
    // line that the read is under way.
    const fs::path many = many_new_songs(song);
    write_text(settings_path(), settings_section("Big", big) + "folder = " + path_to_utf8(many) + "\n" +
                                    settings_section("Small", small));
    publish_local_stations({});
    palvohook_reset();
    const std::uint32_t generation = STATIONS_GENERATION.load();
    WorkerThread worker;
    worker.send(worker_message::Reload{});
    ASSERT_TRUE(wait_for(
        [&] {
            const std::vector<std::string> lines = log_lines();
            return std::any_of(lines.begin(), lines.end(), is_junk_line);
        },
        HANDLED_LIMIT));
    const std::vector<StationView> first = view_stations();

    // The bound: the 200 ms of the idle wait, and 100 ms for the file in work
    // and the worker's end with its write of songs.tsv (a few ms here).
    const auto stop_limit = std::chrono::milliseconds(300);
    const auto stopped_at = std::chrono::steady_clock::now();
    STOP.store(true);
    const bool ended = wait_for([] { return LIVE_THREADS.load() == 0; }, stop_limit);
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    worker.finish();
    EXPECT_TRUE(ended) << "the worker took "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // The stations stay as the first publication left them.
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 1);
    const std::vector<StationView> after = view_stations();
    EXPECT_THAT(names_of(after), ElementsAre("Big", "Small"));
    ASSERT_EQ(after.size(), 2u);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_THAT(after[0].titles, ElementsAre("b0000", "b0001"));
    EXPECT_EQ(after[0].songs, first[0].songs);
    EXPECT_THAT(after[1].titles, ElementsAre("s0000"));
    // songs.tsv was written at the worker's end with what the cut read learned.
    const SongCache cache = load_song_cache(songs_tsv());
    const SongCacheEntry* const junk = find_cached_song(cache, path_to_utf8(many / "a.mp3"));
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(junk->song.duration, 0u);
    EXPECT_LT(cache.by_path.size(), 4u + NEW_FILES) << "the read was not cut short";
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("palvoradio: \"Big\"", 0) == 0; }),
              1)
        << "only the first publication's line";

    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(home, ignored);
}
