/*
 * Checks how a list of songs becomes the compressed part for peers and how it is installed in an
 * own station. song_list_bytes lays the songs out as bytes and build_song_list_part compresses
 * them; set_library_songs puts the songs, seed, timetable and part into the station's state and
 * logs one line, unless the list equals the installed one. The tests release the station's lock
 * before each such call and take it again to look at the state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "clock.h"
#include "host/palvohook_control.h"
#include "song_list.h"
#include "timetable.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Passing an earlier palvohook_log_count() as the start leaves out what the set-up steps of a test
// have logged.
std::vector<std::string> log_lines_since(std::size_t from) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < palvohook_log_count(); ++i) {
        char line[4096];
        palvohook_log_line(i, line, sizeof line);
        lines.emplace_back(line);
    }
    return lines;
}

std::string inflate_part(const std::string& part) {
    // uncompress needs the room for its output beforehand and sets size to the bytes it used. A
    // part that inflates to more than 1 MiB gives the error text, which then fails the comparison
    // in the test.
    std::string out(1 << 20, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(part.data()),
                   static_cast<uLong>(part.size())) != Z_OK)
        return "inflate failed";
    out.resize(size);
    return out;
}

StationConfig config(const std::string& name, std::size_t folders) {
    StationConfig c;
    c.name = name;
    for (std::size_t i = 0; i < folders; ++i) c.folders.emplace_back("/music/" + std::to_string(i));
    return c;
}

// Path and title are made from the duration, so different durations give different songs and equal
// calls give equal lists.
std::vector<Song> songs(std::initializer_list<std::uint64_t> durations) {
    std::vector<Song> list;
    for (const std::uint64_t d : durations)
        list.push_back(Song{"/music/" + std::to_string(d) + ".mp3", "t" + std::to_string(d), "a", d});
    return list;
}

// Fills the queue with `frames` frames from `start` on.
void fill_queue(Station& station, std::uint64_t start, std::uint64_t frames) {
    std::lock_guard guard(station.lock);
    // The old samples must go first, or the end of the queue would not be start + frames.
    station.state.queue.release();
    station.state.queue_start = start;
    // A frame is two samples, one for each channel.
    station.state.queue.push_back_zeros(2 * frames);
}

// Takes the lock itself, so it must not be called while the test holds the station's lock.
std::uint64_t queue_end(Station& station) {
    std::lock_guard guard(station.lock);
    return station.state.queue_end();
}

} // namespace

TEST(SongListPart, BytesAndCuts) {
    // 300 bytes whose bytes 253 to 256 form one four-byte character.
    const std::string title = std::string(252, 't') + "\xF0\x9F\x8E\xB5" + std::string(44, 'u');
    ASSERT_EQ(title.size(), 300u);
    // A text's length is stored in one byte, so 255 bytes is the limit. Cutting the title there
    // would split the four-byte character, so all of it goes and 252 bytes (FC) remain. The artist
    // has 256 plain letters and is cut to exactly 255 (FF).
    const std::vector<Song> list = {Song{"/m/a.mp3", title, "", 0x1'0000'0005ULL},
                                    Song{"/m/b.mp3", "B", std::string(255, 'a') + "b", 1}};
    const std::string bytes = song_list_bytes(list);
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end after its first byte.
    std::string expected = std::string("\x02\0\0\0", 4);
    expected += std::string("\x05\0\0\0", 4) + '\xFC' + std::string(252, 't') + '\0'; // low 32 bits of the duration
    // The length byte and "B" are separate pieces, as "\x01B" would be read as the single
    // character 1B.
    expected += std::string("\x01\0\0\0", 4) + '\x01' + "B" + '\xFF' + std::string(255, 'a');
    EXPECT_EQ(bytes, expected);

    EXPECT_EQ(cut_utf8("abc", 3), "abc");
    // The last character takes two bytes, so a limit of 3 has room for only half of it and it is
    // left out.
    EXPECT_EQ(cut_utf8("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(cut_utf8("ab\xC3\xA9", 4), "ab\xC3\xA9");

    const std::string part = build_song_list_part(list);
    ASSERT_GE(part.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(part[0]), 0x78); // a zlib stream...
    EXPECT_EQ(static_cast<unsigned char>(part[1]), 0x9C); // ...at the default level, 6
    EXPECT_EQ(inflate_part(part), bytes);
    // An empty list still makes a valid part: just the four-byte count, which is zero.
    EXPECT_EQ(inflate_part(build_song_list_part({})), std::string(4, '\0'));
}

class InstallSongs : public ::testing::Test {
protected:
    void SetUp() override { palvohook_reset(); }
};

TEST_F(InstallSongs, FirstInstallLogsBuildsThePartAndTakesTheSavedClock) {
    const StationRef station = new_station(0xCAFE, true, "Jazz");
    // The first entry differs from the name in case only and must be passed over; of the two exact
    // matches the earlier one, 5000, counts.
    const std::vector<SavedClock> clocks = {{"jazz", 9}, {"Jazz", 5000}, {"Jazz", 6000}};
    // The install reads the clock itself, so its moment is known only to lie between before and
    // after; the checks on switch_at use both as bounds.
    const std::uint64_t before = SampleClock::now();
    set_library_songs(*station, config("Jazz", 2), songs({100, 200, 300}), clocks);
    const std::uint64_t after = SampleClock::now();

    EXPECT_THAT(log_lines_since(0), ElementsAre("palvoradio: \"Jazz\": 3 songs in 2 folders"));
    std::lock_guard guard(station->lock);
    const StationState& state = station->state;
    EXPECT_EQ(state.songs->size(), 3u);
    // An own station takes its id as the seed, and the timetable must be built with the same one.
    EXPECT_EQ(state.seed, 0xCAFEu);
    EXPECT_EQ(state.timetable.seed, 0xCAFEu);
    EXPECT_EQ(state.timetable.total, 600u);
    // The first saved clock with exactly the station's name, one second back.
    EXPECT_EQ(state.timetable.timeline.offset, 5000);
    EXPECT_EQ(state.timetable.timeline.offset_before, 5000);
    EXPECT_GE(state.timetable.timeline.switch_at, before - 48000);
    EXPECT_LE(state.timetable.timeline.switch_at, after - 48000);
    EXPECT_EQ(inflate_part(*state.song_list_part), song_list_bytes({state.songs->begin(), state.songs->end()}));
}

TEST_F(InstallSongs, NoSavedClockStartsAtOffsetZero) {
    const StationRef station = new_station(1, true, "Rock");
    // "rock" is not an exact match for "Rock", so the saved 77 is not used.
    set_library_songs(*station, config("Rock", 1), songs({100}), {{"rock", 77}});
    std::lock_guard guard(station->lock);
    EXPECT_EQ(station->state.timetable.timeline.offset, 0);
    EXPECT_EQ(station->state.timetable.timeline.offset_before, 0);
}

TEST_F(InstallSongs, TheSameListAgainChangesNothing) {
    const StationRef station = new_station(2, true, "Jazz");
    set_library_songs(*station, config("Jazz", 1), songs({100, 200}), {});
    SongListPart part;
    {
        std::lock_guard guard(station->lock);
        part = station->state.song_list_part;
    }
    const std::uint64_t now = SampleClock::now();
    // The queue ends 49000 frames after now, so a cut at the present moment would show in
    // queue_end.
    fill_queue(*station, now - 1000, 50000);
    const std::size_t lines = palvohook_log_count();

    std::vector<Song> same = songs({100, 200});
    same[1].path = "\\music\\200.mp3"; // the same path by its components
    // The saved clock of 5000 is there to be ignored, as it counts only for a station without
    // songs.
    set_library_songs(*station, config("Jazz", 1), same, {{"Jazz", 5000}});
    EXPECT_THAT(log_lines_since(lines), IsEmpty());
    EXPECT_EQ(queue_end(*station), now - 1000 + 50000);
    std::lock_guard guard(station->lock);
    // The part is held by a shared pointer, so equality means that it was not even rebuilt with
    // the same bytes.
    EXPECT_EQ(station->state.song_list_part, part);
    // The installed list keeps its old spelling of the path, which shows that the new list was
    // dropped whole.
    EXPECT_EQ(station->state.songs->at(1).path, "/music/200.mp3");
}

TEST_F(InstallSongs, AChangedArtistCutsTheQueueAndKeepsTheTimeline) {
    const StationRef station = new_station(3, true, "Jazz");
    set_library_songs(*station, config("Jazz", 1), songs({100, 200}), {});
    {
        std::lock_guard guard(station->lock);
        // Three different values, none of which an install would produce by itself, so a timeline
        // that was replaced or had its fields swapped would be noticed.
        station->state.timetable.timeline = Timeline{777, 700, 123};
    }
    const std::uint64_t now = SampleClock::now();
    fill_queue(*station, now - 1000, 50000);
    std::vector<Song> changed = songs({100, 200});
    // The artist alone is enough to make the list a different one, although paths and durations,
    // and so the total, stay the same.
    changed[0].artist = "b";
    const std::size_t lines = palvohook_log_count();
    set_library_songs(*station, config("Jazz", 1), changed, {{"Jazz", 5000}});
    EXPECT_THAT(log_lines_since(lines), ElementsAre("palvoradio: \"Jazz\": 2 songs in 1 folders"));
    // Cut at the present moment: what was queued for later is gone.
    EXPECT_LE(queue_end(*station), SampleClock::now());
    // The install happened after now was read, so the cut cannot lie before it. With the check
    // above this pins the new end between the two clock readings, far below the old end at now +
    // 49000.
    EXPECT_GE(queue_end(*station), now);
    std::lock_guard guard(station->lock);
    // A station that had songs keeps its Timeline and ignores its saved clock.
    EXPECT_EQ(station->state.timetable.timeline.offset, 777);
    EXPECT_EQ(station->state.timetable.timeline.offset_before, 700);
    EXPECT_EQ(station->state.timetable.timeline.switch_at, 123u);
    EXPECT_EQ(station->state.songs->at(0).artist, "b");
}

TEST_F(InstallSongs, AnEmptyListIsInstalledToo) {
    const StationRef station = new_station(4, true, "Jazz");
    set_library_songs(*station, config("Jazz", 3), songs({100}), {});
    // Differs from the installed list of one song, so it is a change like any other: it is logged,
    // and the songs, total and part are replaced.
    set_library_songs(*station, config("Jazz", 3), {}, {});
    EXPECT_THAT(log_lines_since(0), ElementsAre("palvoradio: \"Jazz\": 1 songs in 3 folders",
                                                "palvoradio: \"Jazz\": 0 songs in 3 folders"));
    std::lock_guard guard(station->lock);
    EXPECT_TRUE(station->state.songs->empty());
    EXPECT_EQ(station->state.timetable.total, 0u);
    EXPECT_EQ(inflate_part(*station->state.song_list_part), std::string(4, '\0'));
    // An empty station installs nothing more for an empty list.
}
