#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library.h"
#include "path_order.h"

TEST(PathOrder, ComparesComponentByComponent) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"C:\\M\\Z.mp3", "C:\\M\\a.mp3"},         // case counts: Z (0x5A) before a
        {"C:\\M\\B.mp3", "C:\\M\\a.mp3"},
        {"C:\\M\\10.mp3", "C:\\M\\9.mp3"},        // bytes, not numbers
        {"C:\\M\\a\\x.mp3", "C:\\M\\a b\\y.mp3"}, // the name a begins the name a b
        {"C:\\M\\a\\y.mp3", "C:\\M\\x.mp3"},      // a and x.mp3 differ first
        {"C:\\M", "C:\\M\\a.mp3"},                // a path that begins another sorts first
        {"/music/a/z.mp3", "/music/a-b/a.mp3"},   // '-' comes before '/' in plain text
        {"C:\\M\\e\xCC\x81.mp3", "C:\\M\\\xC3\xA9.mp3"}, // U+0065 U+0301 before U+00E9
        {"C:\\M\\\xEF\xBF\xBD.mp3", "C:\\M\\\xF0\x9F\x8E\xB5.mp3"}, // by code point, not UTF-16 unit
        {"C:\\x", "D:\\a"},
        {"C:\\a", "C:a"},             // the root before a name
        {"./a", "a"},                 // "." before names
        {"../a", "a"},                // ".." before names
        {"./a", "../a"},              // "." before ".."
        {"/a", "a"},                  // the root before names
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(path_less(c.before, c.after)) << c.before << " < " << c.after;
        EXPECT_FALSE(path_less(c.after, c.before)) << c.after << " > " << c.before;
    }
}

TEST(PathOrder, EqualPaths) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"C:\\Music\\a.mp3", "C:/Music/a.mp3", true},
        {"C:\\Music\\a.mp3", "C:\\Music\\\\a.mp3", true},
        {"C:\\Music\\", "C:\\Music", true},
        {"C:\\Music\\.\\a.mp3", "C:\\Music\\a.mp3", true},
        {"c:\\Music", "C:\\Music", true}, // the drive letter is a drive, in either case
        {"\\\\server\\share\\a", "//server/share/a", true},
        {"C:\\Music", "C:\\music", false},
        {"C:\\Music\\..\\a", "C:\\a", false}, // nothing is resolved
        {"C:\\Music", "C:Music", false},
        {"\\\\server\\share\\a", "\\\\server\\other\\a", false},
        {"/home/a", "home/a", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(path_key(c.a) == path_key(c.b), c.same) << c.a << " " << c.b;
    }
}

TEST(PathOrder, SortsSongsStably) {
    std::vector<Song> songs = {
        {"C:\\M\\x.mp3", "first", "", 1},  {"C:\\M\\a\\y.mp3", "", "", 2}, {"C:/M/x.mp3", "second", "", 3},
        {"C:\\M\\a b\\y.mp3", "", "", 4}, {"C:\\M\\Z.mp3", "", "", 5},
    };
    sort_songs_by_path(songs);
    std::vector<std::uint64_t> order;
    for (const Song& song : songs) order.push_back(song.duration);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 2, 4, 1, 3})); // equal paths keep their order
}
