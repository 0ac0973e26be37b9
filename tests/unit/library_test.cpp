/*
 * Checks how folders become a sorted list of playable songs, and how the song cache spares
 * unchanged files from being opened again. The fixture tests put generated music or plain bytes
 * into a temporary folder, read it, then compare the songs, the new log lines and the cache. Cache
 * and log position last for a whole test, so the order of reads matters: a later read sees what an
 * earlier one stored. The final test touches no disk and filters a hand-filled cache by folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/palvohook_control.h"
#include "library.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "text.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Use it directly in a test body, because GTEST_SKIP returns from the enclosing function. The path
// is a reference into the _file variable declared beside it, so both live to the end of the test.
// A braced spec needs its own parentheses, or the preprocessor splits it at the commas.
#define MUSIC_OR_SKIP(name, spec)                                                   \
    const auto name##_file = music_fixture::music_file(spec);                       \
    if (!name##_file) GTEST_SKIP() << music_fixture::unavailable_reason();           \
    const fs::path& name = *name##_file

namespace {

class ReadSongs : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps runs in the shared temp folder apart.
        root = fs::temp_directory_path() / ("palvo_library_" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        // The read position starts at 0 for each test, so log lines surviving from an earlier test
        // would show up as new.
        palvohook_reset();
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload doesn't throw, so a failed cleanup doesn't fail the test.
        fs::remove_all(root, error);
    }

    // Replaces an existing target, which lets a test swap a song's content under an unchanged
    // path.
    fs::path place(const fs::path& source, const std::string& relative) {
        const fs::path target = (root / path_from_utf8(relative)).make_preferred();
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        return target;
    }
    // The check is EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a
    // value. After a failed write the path is still returned.
    fs::path write(const std::string& relative, std::string_view bytes) {
        const fs::path target = (root / path_from_utf8(relative)).make_preferred();
        fs::create_directories(target.parent_path());
        EXPECT_TRUE(platform::write_whole_file(target, bytes));
        return target;
    }

    // The log lines since the last call, without the prefix.
    std::vector<std::string> new_log_lines() {
        std::vector<std::string> lines;
        // The position is a member, so each call consumes the lines it returns and a second call
        // in a row gives none.
        for (; seen < palvohook_log_count(); ++seen) {
            char line[4096];
            palvohook_log_line(seen, line, sizeof line);
            std::string text = line;
            const std::string prefix = "palvoradio: ";
            // Searching backwards from position 0 can match only at the start, so the prefix is
            // cut there and nowhere else.
            if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
            lines.push_back(text);
        }
        return lines;
    }

    // Passes the same cache and stop flag every time, so repeated reads in one test build on each
    // other.
    std::vector<Song> read(const std::vector<fs::path>& folders) { return read_station_songs(cache, folders, stop); }

    static std::vector<std::string> titles(const std::vector<Song>& songs) {
        std::vector<std::string> out;
        for (const Song& song : songs) out.push_back(song.title);
        return out;
    }

    fs::path root;
    SongCache cache;
    std::atomic<bool> stop{false};
    std::size_t seen = 0;
};

std::string text(const fs::path& path) {
    return path_to_utf8(path);
}

} // namespace

TEST_F(ReadSongs, PlayableSongsInPathOrderEachOnce) {
    MusicSpec spec{Encoding::mp3, 44100, 2, 44100};
    spec.title = "Tagged";
    spec.artist = "Someone";
    MUSIC_OR_SKIP(tagged, spec);
    MUSIC_OR_SKIP(flac, (MusicSpec{Encoding::flac, 44100, 2, 441000}));
    place(tagged, "Music/b.mp3");
    place(flac, "Music/Rock/a.flac");
    const fs::path junk = write("Music/x.mp3", "just text");
    write("Music/notes.txt", "not a song by name");

    // Rock lies inside Music, so a.flac is reachable through both folders yet must be listed once.
    const std::vector<Song> songs = read({root / "Music", root / "Music" / "Rock"});
    // The flac spec sets no title, so the file name "a" stands in. It comes first because "Rock"
    // sorts before "b.mp3": capitals precede small letters in byte order.
    EXPECT_THAT(titles(songs), ElementsAre("a", "Tagged"));
    ASSERT_EQ(songs.size(), 2u);
    // Durations count frames at 48 kHz: 441000 * 48000 / 44100 = 480000, which is ten seconds.
    EXPECT_EQ(songs[0].duration, 480000u); // 441000 frames at 44.1 kHz
    EXPECT_EQ(songs[0].artist, "");
    EXPECT_EQ(songs[1].artist, "Someone");
    EXPECT_EQ(songs[0].path, text(root / "Music" / "Rock" / "a.flac"));
    EXPECT_THAT(new_log_lines(), ElementsAre("cannot play " + text(junk)));
    EXPECT_TRUE(cache.dirty);
    // Two songs and the junk file have entries; notes.txt gets none and isn't logged either.
    EXPECT_EQ(cache.by_path.size(), 3u);
    // A duration of 0 marks a file that was tried and can't be played.
    EXPECT_EQ(find_cached_song(cache, text(junk))->song.duration, 0u);
}

TEST_F(ReadSongs, BadFilesNeverStopTheRead) {
    MUSIC_OR_SKIP(mp3, (MusicSpec{Encoding::mp3_without_frame_count, 44100, 2, 3 * 44100}));
    MUSIC_OR_SKIP(flac, (MusicSpec{Encoding::flac, 48000, 2, 10 * 4096, music_fixture::Signal::noise}));
    MUSIC_OR_SKIP(layer2, (MusicSpec{Encoding::mp2, 44100, 2, 44100}));
    const std::string mp3_bytes = platform::read_whole_file(mp3).bytes;
    std::string flac_bytes = platform::read_whole_file(flac).bytes;
    // XOR with a nonzero value changes every one of the eight bytes. The start of the file stays
    // intact, so the song is still listed.
    for (std::size_t i = 0; i < 8; ++i) flac_bytes[flac_bytes.size() / 2 + i] ^= 0x5A;
    const fs::path empty = write("a/empty.mp3", "");
    const fs::path layer = place(layer2, "a/layer2.mp3");
    const fs::path text_file = write("a/text.flac", "not a song");
    write("b/broken.flac", flac_bytes);
    write("b/cut.mp3", std::string_view(mp3_bytes).substr(0, mp3_bytes.size() / 2));
    std::error_code error;
    // The link leads back to the root, so following it without end would never finish. If it can't
    // be made, the expected lists are the same.
    fs::create_directory_symlink(root, root / "b" / "loop", error); // where links can be made

    const std::vector<Song> songs = read({root});
    EXPECT_THAT(titles(songs), ElementsAre("broken", "cut"));
    EXPECT_THAT(new_log_lines(), ElementsAre("cannot play " + text(empty), "cannot play " + text(layer),
                                             "cannot play " + text(text_file)));
    // Once: the cache remembers them.
    EXPECT_EQ(read({root}).size(), 2u);
    EXPECT_THAT(new_log_lines(), IsEmpty());
}

TEST_F(ReadSongs, DurationsAtTheSampleRate) {
    MUSIC_OR_SKIP(one48, (MusicSpec{Encoding::flac, 48000, 2, 1}));
    // One frame at 96 kHz is half a frame at 48 kHz, which becomes 0 in whole frames.
    MUSIC_OR_SKIP(one96, (MusicSpec{Encoding::flac, 96000, 2, 1}));
    const fs::path a = place(one48, "a.flac");
    const fs::path b = place(one96, "b.flac");
    const std::vector<Song> songs = read({root});
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].path, text(a));
    EXPECT_EQ(songs[0].duration, 1u);
    // Opens, but lasts less than one frame at 48 kHz.
    EXPECT_THAT(new_log_lines(), ElementsAre("cannot play " + text(b)));
    // The unplayable file still has an entry, with its title taken from the file name.
    EXPECT_EQ(find_cached_song(cache, text(b))->song.title, "b");
}

TEST_F(ReadSongs, UnchangedFilesComeFromTheCacheWithoutBeingOpened) {
    MUSIC_OR_SKIP(song, (MusicSpec{Encoding::mp3_without_frame_count, 44100, 2, 44100}));
    const fs::path path = place(song, "a.mp3");
    const fs::path junk = write("x.mp3", "just text");
    const std::vector<Song> first = read({root});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(new_log_lines().size(), 1u);
    // Cleared by hand so that the flag afterwards tells only about the reads that follow.
    cache.dirty = false;

    // Same size and time, other bytes: a read that opened the file could not play it.
    const auto time = fs::last_write_time(path);
    const std::string bytes = platform::read_whole_file(path).bytes;
    ASSERT_TRUE(platform::write_whole_file(path, std::string(bytes.size(), 'z')));
    // Must come after the write, which itself updates the time.
    fs::last_write_time(path, time);
    const std::vector<Song> second = read({root});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].duration, first[0].duration);
    EXPECT_THAT(new_log_lines(), IsEmpty()); // the text file is not tried again either
    EXPECT_FALSE(cache.dirty);

    // A touched file is opened again.
    fs::last_write_time(path, time + std::chrono::seconds(5));
    // The size is still the same, so the new time alone causes the reopening, which now meets the
    // 'z' bytes.
    EXPECT_THAT(read({root}), IsEmpty());
    EXPECT_THAT(new_log_lines(), ElementsAre("cannot play " + text(path)));
    EXPECT_TRUE(cache.dirty);

    // So is a changed text file, and it is logged again.
    write("x.mp3", "just other text");
    read({root});
    EXPECT_THAT(new_log_lines(), ElementsAre("cannot play " + text(junk)));
}

// Files of folders that alternate in path order, and links: every file's own
// size and time on every read (a link's are its target's), so an unchanged
// library opens nothing and a changed file is opened again.
TEST_F(ReadSongs, EachFileIsAskedForItsOwnSizeAndTime) {
    MUSIC_OR_SKIP(song, (MusicSpec{Encoding::flac, 48000, 2, 4800}));
    MUSIC_OR_SKIP(longer, (MusicSpec{Encoding::flac, 48000, 2, 9600}));
    const fs::path a = place(song, "A/a.flac");
    place(longer, "A/B/b.flac");
    place(song, "A/c.flac");
    place(longer, "A/B/C/d.flac");
    std::error_code error;
    fs::create_symlink(a, root / "A" / "B" / "link.flac", error);
    const bool links = !error;
    if (links) fs::create_directory_symlink(root / "A" / "B", root / "A" / "L", error);
    // Four real files, link.flac, and three more seen through A/L: b.flac, link.flac and C/d.flac.
    const std::size_t count = links ? 8u : 4u; // A/B again below A/L
    ASSERT_EQ(read({root}).size(), count);
    cache.dirty = false;
    const std::vector<Song> again = read({root});
    ASSERT_EQ(again.size(), count);
    EXPECT_EQ(again[0].path, text(root / "A" / "B" / "C" / "d.flac")); // B before a: bytes, case significant
    EXPECT_FALSE(cache.dirty) << "an unchanged file was opened";
    if (!links) return;

    // The target changes: the link to it is read again, with the target's size and time.
    place(longer, "A/a.flac");
    // Set after the copy, so the time surely differs from the cached one.
    fs::last_write_time(a, fs::last_write_time(a) + std::chrono::hours(1));
    const std::vector<Song> changed = read({root});
    const std::string link_path = text(root / "A" / "B" / "link.flac");
    const auto link = std::find_if(changed.begin(), changed.end(), [&](const Song& s) { return s.path == link_path; });
    ASSERT_NE(link, changed.end());
    // 9600 frames at 48 kHz need no conversion; the old target would give 4800.
    EXPECT_EQ(link->duration, 9600u);
    EXPECT_EQ(find_cached_song(cache, link_path)->size, fs::file_size(a));
}

TEST_F(ReadSongs, MovedFilesAreReadAgainAndOldEntriesStay) {
    MUSIC_OR_SKIP(song, (MusicSpec{Encoding::flac, 48000, 2, 4800}));
    const fs::path before = place(song, "A/s.flac");
    ASSERT_EQ(read({root}).size(), 1u);
    fs::create_directories(root / "B");
    // A rename keeps size and time, but entries are keyed by path, so the song gets a second one.
    fs::rename(before, root / "B" / "s.flac");
    const std::vector<Song> songs = read({root});
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].path, text(root / "B" / "s.flac"));
    EXPECT_EQ(cache.by_path.size(), 2u);
    // The quick list still has the vanished file; the full read above left it out.
    EXPECT_EQ(cached_songs_under(cache, {root}).size(), 2u);
}

TEST_F(ReadSongs, UnreadableFoldersAreLoggedOnEveryRead) {
    const fs::path missing = root / "missing";
    // The second round shows that a failed folder isn't remembered the way an unplayable file is.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THAT(read({missing}), IsEmpty());
        EXPECT_THAT(new_log_lines(), ElementsAre("cannot read folder " + text(missing)));
    }
}

TEST_F(ReadSongs, StopBeforeTheReadGivesNothingAndLogsNothing) {
    write("x.mp3", "just text");
    stop = true;
    // Both the junk file and the missing folder would be logged if the read got to them.
    EXPECT_THAT(read({root, root / "missing"}), IsEmpty());
    EXPECT_THAT(new_log_lines(), IsEmpty());
    EXPECT_FALSE(cache.dirty);
}

TEST(CachedSongsUnder, PlayableSongsBelowTheFoldersByComponents) {
    SongCache cache;
    insert_cached_song(cache, SongCacheEntry{1, 1, Song{"C:\\Music\\a.mp3", "a", "", 100}});
    // Duration 0, so this one must be left out though its folder matches.
    insert_cached_song(cache, SongCacheEntry{1, 1, Song{"C:\\Music\\b.mp3", "b", "", 0}});
    // "C:\Musics" begins with the text "C:\Music", so a plain prefix comparison would wrongly take
    // it in.
    insert_cached_song(cache, SongCacheEntry{1, 1, Song{"C:\\Musics\\c.mp3", "c", "", 50}});
    insert_cached_song(cache, SongCacheEntry{1, 1, Song{"C:/Music/Rock/d.mp3", "d", "", 70}});
    insert_cached_song(cache, SongCacheEntry{1, 1, Song{"D:\\Music\\e.mp3", "e", "", 70}});
    const auto titles_under = [&](const std::vector<fs::path>& folders) {
        std::vector<Song> songs = cached_songs_under(cache, folders);
        // Sorted here so the expectations don't depend on the order in which the cache is walked.
        sort_songs_by_path(songs);
        std::vector<std::string> out;
        for (const Song& song : songs) out.push_back(song.title);
        return out;
    };
    EXPECT_THAT(titles_under({"C:\\Music"}), ElementsAre("d", "a"));
    // Overlapping folders give each song once.
    EXPECT_THAT(titles_under({"C:/Music/", "C:\\Music\\Rock"}), ElementsAre("d", "a"));
    EXPECT_THAT(titles_under({"C:\\Musics"}), ElementsAre("c"));
    // No folders means no songs, not the whole cache.
    EXPECT_THAT(titles_under({}), IsEmpty());
}
