/*
 * Runs scan_folders and is_song_file_name against real files in a temporary folder. A test builds
 * its tree with file() and link_folder(), scans it, and passes the resulting paths through
 * relative(), which cuts off the test folder so that expectations read the same with either path
 * separator. The expected lists are in exact order, so they fix the sort as well as the choice of
 * files. Tests that need symbolic links or an over-long path skip themselves where the system does
 * not give them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "folder_scan.h"
#include "platform/platform.h"
#include "text.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class FolderScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes running side by side out of each other's folders.
        root = fs::temp_directory_path() / ("palvo_scan_" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
    }
    void TearDown() override {
        // With an error code a failed removal is not thrown, so leftovers do not fail a test.
        std::error_code error;
        fs::remove_all(root, error);
    }

    // Creates a one-byte file below the test folder, with its missing parent folders, and returns
    // the full path.
    fs::path file(const std::string& relative) {
        const fs::path path = root / path_from_utf8(relative);
        fs::create_directories(path.parent_path());
        // The unnamed stream closes at the end of this statement, so the file is written before a
        // scan looks at it.
        std::ofstream(path) << "x";
        return path;
    }

    // The files found, relative to the test folder, with '/' between names.
    std::vector<std::string> relative(const std::vector<std::string>& paths) const {
        std::vector<std::string> names;
        const std::string prefix = path_to_utf8(root);
        for (const std::string& path : paths) {
            // Each path must lie below root. The cut that follows drops the prefix and one
            // separator; substr throws if the path is no longer than root itself.
            EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
            names.push_back(path.substr(prefix.size() + 1));
        }
        for (std::string& name : names)
            for (char& c : name)
                if (c == '\\') c = '/';
        return names;
    }

    // The callback answers false each time, so this scan is not cancelled. The cancel tests call
    // scan_folders themselves.
    static FolderScan scan(const std::vector<fs::path>& folders) {
        return scan_folders(folders, [] { return false; });
    }

    fs::path root;
};

// Makes a symbolic link to a folder, or says why it cannot.
bool link_folder(const fs::path& target, const fs::path& link) {
    std::error_code error;
    // The error-code form reports a refusal instead of throwing, as on Windows without the right
    // to make links. Callers skip their test on false.
    fs::create_directory_symlink(target, link, error);
    return !error;
}

} // namespace

// What follows the last dot decides, and something must stand before that dot: ".mp3" is left out,
// while "..mp3" counts because a dot precedes it.
TEST_F(FolderScanTest, TakesMp3AndFlacByExtensionInAnyCase) {
    for (const char* name : {"A.MP3", "b.Flac", "c.mp3", "d.mp3.bak", ".mp3", "e.mp4", "f.mpeg3", "g", "h.", "..mp3"})
        file(name);
    EXPECT_THAT(relative(scan({root}).files), ElementsAre("..mp3", "A.MP3", "b.Flac", "c.mp3"));
}

TEST_F(FolderScanTest, ExtensionRule) {
    EXPECT_TRUE(is_song_file_name("x.mp3"));
    EXPECT_TRUE(is_song_file_name("x.FLAC"));
    EXPECT_TRUE(is_song_file_name("a.b.mp3"));
    EXPECT_FALSE(is_song_file_name(".flac"));
    EXPECT_FALSE(is_song_file_name("mp3"));
    EXPECT_FALSE(is_song_file_name("x.mp3 "));
    // The literal is split because a 3 right after \xA4 would be read as part of the hex escape.
    EXPECT_FALSE(is_song_file_name("x.m\xC3\xA4" "3"));
}

// Paths compare name by name, not as one text: "a" sorts before "a b", and that before "a.mp3". As
// plain text "M/a b/y.mp3" would come before "M/a/x.mp3", since a space is below '/'. Within a
// name the order is by code, so "10" precedes "9" and "Z" precedes "a".
TEST_F(FolderScanTest, SortsByPathOrderAcrossFolders) {
    file("M/Z.mp3");
    file("M/a.mp3");
    file("M/a/x.mp3");
    file("M/a b/y.mp3");
    file("M/10.mp3");
    file("M/9.mp3");
    EXPECT_THAT(relative(scan({root / "M"}).files),
                ElementsAre("M/10.mp3", "M/9.mp3", "M/Z.mp3", "M/a/x.mp3", "M/a b/y.mp3", "M/a.mp3"));
}

TEST_F(FolderScanTest, OverlappingAndRepeatedStartFoldersListEachFileOnce) {
    file("Music/a.mp3");
    file("Music/Rock/b.mp3");
    file("Music/Rock/c.flac");
    const FolderScan overlapping = scan({root / "Music", root / "Music" / "Rock"});
    EXPECT_THAT(relative(overlapping.files), ElementsAre("Music/Rock/b.mp3", "Music/Rock/c.flac", "Music/a.mp3"));
    const FolderScan twice = scan({root / "Music" / "Rock", root / "Music" / "Rock"});
    EXPECT_THAT(relative(twice.files), ElementsAre("Music/Rock/b.mp3", "Music/Rock/c.flac"));
    // A trailing separator makes the same path.
    const FolderScan trailing = scan({root / "Music" / "Rock", path_from_utf8(path_to_utf8(root / "Music" / "Rock") + "/")});
    EXPECT_EQ(trailing.files.size(), 2u);
}

TEST_F(FolderScanTest, CancelAndEmptyStart) {
    file("a.mp3");
    int asked = 0;
    const FolderScan none = scan_folders({}, [&] {
        ++asked;
        return false;
    });
    EXPECT_THAT(none.files, IsEmpty());
    EXPECT_EQ(asked, 0);

    // The first question is answered with yes, so neither folder is opened and the missing one is
    // not reported either.
    const FolderScan cancelled = scan_folders({root, root / "missing"}, [&] {
        ++asked;
        return true;
    });
    EXPECT_THAT(cancelled.files, IsEmpty());
    EXPECT_THAT(cancelled.unreadable_folders, IsEmpty());
    EXPECT_EQ(asked, 1);
}

TEST_F(FolderScanTest, CancelIsAskedOncePerFolder) {
    file("a/x.mp3");
    file("b/y.mp3");
    file("z.mp3");
    int asked = 0;
    // Stop before the third folder: root and one subfolder are listed.
    const FolderScan partial = scan_folders({root}, [&] { return ++asked > 2; });
    // The third question gets the yes (3 > 2). Whether a or b was listed by then is left open;
    // either holds one song.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(partial.files.size(), 2u); // z.mp3 and the file of the first subfolder listed
}

TEST_F(FolderScanTest, MissingStartFoldersAndFilesAreUnreadable) {
    const fs::path song = file("song.mp3");
    // A file given as a start folder counts as unreadable, yet the scan of root still lists it as
    // a song, so song.mp3 is in both results.
    const FolderScan result = scan({root / "missing", song, root});
    EXPECT_THAT(relative(result.files), ElementsAre("song.mp3"));
    // The last start folder is listed first.
    EXPECT_THAT(relative(result.unreadable_folders), ElementsAre("song.mp3", "missing"));
}

// Removes a chain of nested folders named `name` below `folder` from the inside,
// where every path stays short.
static void remove_chain(const fs::path& folder, const std::string& name) {
    std::error_code error;
    const fs::path saved = fs::current_path(error);
    fs::current_path(folder, error);
    int depth = 0;
    // Goes down by one short relative name at a time and counts the steps; the way back up removes
    // each folder just left, which is empty by then.
    for (; !error && fs::exists(name, error); ++depth) fs::current_path(name, error);
    for (; depth > 0; --depth) {
        fs::current_path("..", error);
        fs::remove(name, error);
    }
    fs::current_path(saved, error);
}

TEST_F(FolderScanTest, UnreadableSubfolderLeavesTheRest) {
    // A folder whose full path is longer than the system takes cannot be
    // listed, even by an administrator, whom permissions would not stop.
    // Windows refuses to make such folders at all (and its C++ runtime does
    // not survive trying), so there this case is left to POSIX systems.
    if (fs::path::preferred_separator == L'\\') GTEST_SKIP() << "no folder path here can be made too long";
    file("ok/a.mp3");
    const fs::path deep = root / "deep";
    fs::create_directories(deep);
    // A name of 200 characters stays below the usual limit of 255 for one name, so only the whole
    // path gets too long.
    const std::string name(200, 'd');
    const fs::path saved = fs::current_path();
    std::error_code error;
    fs::current_path(deep, error);
    // Each level adds 201 characters, a separator and the name. From a path of 40 characters, 25
    // levels reach 5065.
    for (std::size_t length = path_to_utf8(deep).size(); length < 5000 && !error; length += 1 + name.size()) {
        fs::create_directory(name, error);
        if (!error) fs::current_path(name, error);
    }
    // A separate code, so that going back does not overwrite the error tested next.
    std::error_code ignored;
    fs::current_path(saved, ignored);
    if (error) {
        remove_chain(deep, name);
        GTEST_SKIP() << "no folder path here can be made longer than the system takes";
    }
    const FolderScan result = scan({root});
    // Removed before the checks, because a skip or a failed ASSERT leaves the test at once.
    remove_chain(deep, name);
    if (result.unreadable_folders.empty()) GTEST_SKIP() << "no folder here is unreadable";
    EXPECT_THAT(relative(result.files), ElementsAre("ok/a.mp3"));
    ASSERT_EQ(result.unreadable_folders.size(), 1u);
    EXPECT_GT(path_to_utf8(result.unreadable_folders[0]).size(), 4000u);
}

TEST_F(FolderScanTest, LinksToFoldersAreScannedUnderTheLinkPath) {
    file("Music/a.mp3");
    file("Other/b.mp3");
    if (!link_folder(root / "Other", root / "Music" / "Linked")) GTEST_SKIP() << "no symbolic links here";
    EXPECT_THAT(relative(scan({root / "Music"}).files), ElementsAre("Music/Linked/b.mp3", "Music/a.mp3"));
    // Also a start folder: its files come twice, once under each path.
    EXPECT_THAT(relative(scan({root / "Music", root / "Other"}).files),
                ElementsAre("Music/Linked/b.mp3", "Music/a.mp3", "Other/b.mp3"));
}

TEST_F(FolderScanTest, LinkLoopsEnd) {
    file("Music/a.mp3");
    file("Music/Sub/b.mp3");
    if (!link_folder(root / "Music", root / "Music" / "Sub" / "Up")) GTEST_SKIP() << "no symbolic links here";
    if (!link_folder(root / "Music" / "Sub", root / "Music" / "Sub" / "Self")) GTEST_SKIP() << "no symbolic links here";
    const FolderScan result = scan({root / "Music"});
    EXPECT_THAT(relative(result.files), ElementsAre("Music/Sub/b.mp3", "Music/a.mp3"));
    // A loop ends quietly: the folder not entered again is not reported as unreadable.
    EXPECT_THAT(result.unreadable_folders, IsEmpty());
    // From inside the loop the folders above are scanned once, under the link.
    EXPECT_THAT(relative(scan({root / "Music" / "Sub"}).files), ElementsAre("Music/Sub/Up/a.mp3", "Music/Sub/b.mp3"));
}

TEST_F(FolderScanTest, LinksToFilesAndBrokenLinksCountByTheirOwnName) {
    const fs::path song = file("songs/real.flac");
    std::error_code error;
    fs::create_symlink(song, root / "songs" / "alias.mp3", error);
    if (error) GTEST_SKIP() << "no symbolic links here";
    fs::create_symlink(root / "nowhere", root / "songs" / "broken.mp3", error);
    fs::create_symlink(song, root / "songs" / "named.txt", error);
    EXPECT_THAT(relative(scan({root / "songs"}).files), ElementsAre("songs/alias.mp3", "songs/broken.mp3", "songs/real.flac"));
}
