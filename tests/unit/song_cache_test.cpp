/*
 * Pins down the text form of the song cache and the rules for loading, searching and saving it. A
 * line has six fields split by tabs: size, modified, duration, path, title and artist. The line
 * tests pass single lines to the parser and formatter; the file tests write a file in a temporary
 * folder, load it, look up or insert entries and save it again. The dirty flag links these steps:
 * inserting sets it, and a save writes only when it is set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/palvohook_control.h"
#include "platform/platform.h"
#include "song_cache.h"
#include "text.h"

namespace fs = std::filesystem;
using namespace std::literals;

namespace {

std::string read_text(const fs::path& path) {
    return platform::read_whole_file(path).bytes;
}

// A failed assertion here leaves only this helper; the calling test is marked as failed but runs
// on.
void write_text(const fs::path& path, std::string_view text) {
    ASSERT_TRUE(platform::write_whole_file(path, text));
}

class SongCacheFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("palvo_cache_" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        file = folder / "songs.tsv";
    }
    void TearDown() override {
        std::error_code error;
        // With the error_code overload a failed clean-up does not throw out of TearDown.
        fs::remove_all(folder, error);
    }
    fs::path folder;
    fs::path file;
};

} // namespace

TEST(SongCacheLine, Parses) {
    struct Case {
        const char* what;
        std::string_view line;
        std::optional<SongCacheEntry> entry;
    };
    // Song takes its duration last, while the line has it third: in the first case the "+9" before
    // the path becomes the final 9. An entry of nullopt means that the whole line is refused; no
    // field is repaired or given a default. One more than the largest 64-bit number is refused,
    // not wrapped around to 0.
    const Case cases[] = {
        {"signs", "+5\t+7\t+9\tC:\\a.mp3\tT\tA", SongCacheEntry{5, 7, Song{"C:\\a.mp3", "T", "A", 9}}},
        {"a seventh field is ignored", "1\t2\t3\tp\tt\ta\textra", SongCacheEntry{1, 2, Song{"p", "t", "a", 3}}},
        {"an empty last field", "1\t2\t3\tp\tt\t", SongCacheEntry{1, 2, Song{"p", "t", "", 3}}},
        {"empty middle fields", "0\t0\t0\t\t\t", SongCacheEntry{0, 0, Song{"", "", "", 0}}},
        {"the largest number", "18446744073709551615\t0\t1\tp\tt\ta",
         SongCacheEntry{18446744073709551615ULL, 0, Song{"p", "t", "a", 1}}},
        {"leading zeros", "007\t0\t1\tp\tt\ta", SongCacheEntry{7, 0, Song{"p", "t", "a", 1}}},
        {"a CR stays in the last field", "1\t2\t3\tp\tt\ta\r", SongCacheEntry{1, 2, Song{"p", "t", "a\r", 3}}},
        {"five fields", "1\t2\t3\tp\tt", std::nullopt},
        {"an empty line", "", std::nullopt},
        {"a letter in a number", "12a\t2\t3\tp\tt\ta", std::nullopt},
        {"a minus", "-1\t2\t3\tp\tt\ta", std::nullopt},
        {"a space", " 1\t2\t3\tp\tt\ta", std::nullopt},
        {"a sign alone", "+\t2\t3\tp\tt\ta", std::nullopt},
        {"two signs", "++1\t2\t3\tp\tt\ta", std::nullopt},
        {"an empty number", "1\t\t3\tp\tt\ta", std::nullopt},
        {"beyond 64 bits", "18446744073709551616\t0\t1\tp\tt\ta", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = parse_song_cache_line(c.line);
        // Stops at the first mismatch, because the lines below read through both optionals. When
        // both are empty there is nothing more to compare.
        ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.what;
        if (!entry) continue;
        EXPECT_EQ(entry->size, c.entry->size) << c.what;
        EXPECT_EQ(entry->modified, c.entry->modified) << c.what;
        EXPECT_EQ(entry->song.duration, c.entry->song.duration) << c.what;
        EXPECT_EQ(entry->song.path, c.entry->song.path) << c.what;
        EXPECT_EQ(entry->song.title, c.entry->song.title) << c.what;
        EXPECT_EQ(entry->song.artist, c.entry->song.artist) << c.what;
    }
}

TEST(SongCacheLine, FormatsAndReadsBack) {
    EXPECT_EQ(format_song_cache_line(5, 7, Song{"C:\\a.mp3", "T", "A", 9}), "5\t7\t9\tC:\\a.mp3\tT\tA\n");
    // Has a bad byte in the path, three separators in the title and no artist. The empty artist
    // still gets its tab, without which the line would have only five fields and be refused on
    // loading.
    const std::string line = format_song_cache_line(0, 0, Song{"/m/\xFF.mp3", "a\tb\nc\rd", "", 0});
    // Separators in the texts become spaces; a path that is not UTF-8 gets U+FFFD.
    EXPECT_EQ(line, "0\t0\t0\t/m/\xEF\xBF\xBD.mp3\ta b c d\t\n");
    // The parser expects the line without its line feed, so the last character is cut off first;
    // it does not trim the last field, as the CR case above shows.
    const auto entry = parse_song_cache_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->song.title, "a b c d");
    EXPECT_EQ(entry->song.artist, "");
    EXPECT_EQ(entry->song.duration, 0u);
}

TEST_F(SongCacheFile, LoadsLinesLaterOnesWinning) {
    // Five lines give two entries: the second line is skipped, the third replaces the first, and
    // the last has only five fields. A bad line costs only itself, not the rest of the file.
    write_text(file, "1\t2\t3\t/m/a.mp3\tOld\tA\r\n"
                     "broken line\n"
                     "4\t5\t6\t/m//a.mp3\tNew\tB\r\n"
                     "7\t8\t9\t/m/b.mp3\tT\tC\n"
                     "10\t11\t12\t/m/c.mp3\tCut"); // a cut last line without its last field
    const SongCache cache = load_song_cache(file);
    // Skipped and replaced lines do not make the cache dirty, so loading alone never leads to a
    // rewrite of the file.
    EXPECT_FALSE(cache.dirty);
    EXPECT_EQ(cache.by_path.size(), 2u);
    const SongCacheEntry* a = find_cached_song(cache, "/m/a.mp3");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->song.title, "New"); // the same path by its components
    EXPECT_EQ(a->song.artist, "B");  // CR LF ends read like LF
    EXPECT_EQ(a->size, 4u);
    ASSERT_NE(find_cached_song(cache, "/m/b.mp3"), nullptr);
    EXPECT_EQ(find_cached_song(cache, "/m/c.mp3"), nullptr);
}

TEST_F(SongCacheFile, InvalidUtf8AnywhereCountsAsMissing) {
    // The byte C3 starts a two-byte character, but a tab follows. Unlike a malformed line, this
    // discards the whole file, including the good first line.
    write_text(file, "1\t2\t3\t/m/a.mp3\tT\tA\n4\t5\t6\t/m/b.mp3\t\xC3\tA\n");
    SongCache cache = load_song_cache(file);
    EXPECT_TRUE(cache.by_path.empty());
    insert_cached_song(cache, SongCacheEntry{1, 2, Song{"/m/a.mp3", "T", "A", 3}});
    ASSERT_TRUE(save_song_cache(cache, file));
    // The save replaces the file as a whole, so nothing of the unreadable content is left beside
    // the new entry.
    EXPECT_EQ(read_text(file), "1\t2\t3\t/m/a.mp3\tT\tA\n");
    // A file that does not exist loads as an empty cache, not as an error.
    EXPECT_TRUE(load_song_cache(folder / "missing.tsv").by_path.empty());
}

TEST_F(SongCacheFile, SavesOnlyWhenChanged) {
    const std::string original = "9\t9\t9\t/m/z.mp3\tZ\t\n";
    write_text(file, original);
    SongCache cache = load_song_cache(file);
    // This text shows whether a save touches the file: it survives the first save and is gone
    // after the second.
    write_text(file, "changed behind the cache's back\n");
    ASSERT_TRUE(save_song_cache(cache, file)); // not dirty: nothing written
    EXPECT_EQ(read_text(file), "changed behind the cache's back\n");

    // The tab in the title becomes a space when the line is written, so the entry reads back as "T
    // X". A tab left in place would shift the artist into a seventh field.
    insert_cached_song(cache, SongCacheEntry{1, 2, Song{"/m/a.mp3", "T\tX", "A", 0}});
    EXPECT_TRUE(cache.dirty);
    ASSERT_TRUE(save_song_cache(cache, file));
    EXPECT_FALSE(cache.dirty);
    const SongCache again = load_song_cache(file);
    ASSERT_EQ(again.by_path.size(), 2u); // unplayable entries and vanished files stay
    EXPECT_EQ(find_cached_song(again, "/m/a.mp3")->song.title, "T X");
    EXPECT_EQ(find_cached_song(again, "/m/a.mp3")->song.duration, 0u);
    EXPECT_EQ(find_cached_song(again, "/m/z.mp3")->song.title, "Z");

    // An emptied cache writes an empty file.
    SongCache empty;
    // Set by hand, since inserting an entry would set the flag but leave the cache no longer
    // empty.
    empty.dirty = true;
    ASSERT_TRUE(save_song_cache(empty, file));
    EXPECT_EQ(read_text(file), "");
}

TEST_F(SongCacheFile, AWriteFailureIsLoggedOnce) {
    SongCache cache;
    insert_cached_song(cache, SongCacheEntry{1, 2, Song{"/m/a.mp3", "T", "A", 3}});
    // The parent folder is missing and the save does not create it, which makes the write fail on
    // every platform.
    const fs::path target = folder / "no such folder" / "songs.tsv";
    // Empties the log, so that the counts below cover this test alone.
    palvohook_reset();
    EXPECT_FALSE(save_song_cache(cache, target));
    ASSERT_EQ(palvohook_log_count(), 1u);
    char line[1024];
    palvohook_log_line(0, line, sizeof line);
    EXPECT_THAT(std::string(line), ::testing::StartsWith("palvoradio: cannot write " + path_to_utf8(target) + ": "));
    // Some text must follow the prefix, namely the reason for the failure; its wording depends on
    // the system and is not compared.
    EXPECT_GT(std::string(line).size(), ("palvoradio: cannot write " + path_to_utf8(target) + ": ").size());
    // Not dirty any more: no second try until the cache changes.
    EXPECT_TRUE(save_song_cache(cache, target));
    EXPECT_EQ(palvohook_log_count(), 1u);
}
