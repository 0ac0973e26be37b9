/*
 * Checks the settings file from bytes on disk to the snapshot that other threads read. The disk
 * tests write exact bytes into a fresh temporary folder, read or save through SettingsFile and
 * compare the bytes afterwards, so line endings and failed saves are pinned down exactly. The load
 * tests add the fallback station, whose folder comes from the user profile that a UserProfile
 * object sets up. The last tests share one process-wide published snapshot, so they either publish
 * their own value first or use pointers taken before any test ran.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "config.h"
#include "config_test_support.h"

namespace {

// Taken while the test executable starts, before any test can publish.
const std::shared_ptr<const Settings> AT_START_FIRST = current_settings();
// Variables of one source file are initialised in the order they are written, before main runs the
// tests. Two separate calls are kept so that a later test can compare their addresses.
const std::shared_ptr<const Settings> AT_START_SECOND = current_settings();

// One round trip: bytes go to disk, lines and ending are what reading must give, and saved is what
// the file must hold after an unchanged save.
struct EndingCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    const char* ending;
    std::string saved;
};

} // namespace

// A single CR LF anywhere makes CR LF the ending of the whole file. For "a\r\nb\nc" the lines are
// a, b and c, and the save writes "a\r\nb\r\nc\r\n", so the bare LF is not kept. A CR counts as
// part of an ending only directly before LF; elsewhere it is text of its line.
TEST(SettingsFile, LineEndingsThroughReadAndSave) {
    const EndingCase cases[] = {
        {"mixed endings with one CR LF", "a\r\nb\nc", {"a", "b", "c"}, "\r\n", "a\r\nb\r\nc\r\n"},
        {"last line without an ending", "a\nb", {"a", "b"}, "\n", "a\nb\n"},
        {"empty last line", "a\n\n", {"a", ""}, "\n", "a\n\n"},
        {"CR LF file", "a\r\n\r\nb\r\n", {"a", "", "b"}, "\r\n", "a\r\n\r\nb\r\n"},
        {"a lone CR stays in its line", "a\rb\nc\r", {"a\rb", "c\r"}, "\n", "a\rb\nc\r\n"},
        {"CR CR LF", "a\r\r\n", {"a\r"}, "\r\n", "a\r\r\n"},
        {"one empty line", "\n", {""}, "\n", "\n"},
        {"empty file", "", {}, "\n", ""},
        {"byte order mark kept", "\xEF\xBB\xBF[Rock]\r\nfolder = a", {"\xEF\xBB\xBF[Rock]", "folder = a"}, "\r\n",
         "\xEF\xBB\xBF[Rock]\r\nfolder = a\r\n"},
    };
    for (const EndingCase& c : cases) {
        // A new folder per case, so a temporary file left by one case cannot be blamed on the
        // next.
        TempFolder folder;
        const auto file = folder / "palvoradio.ini";
        write_bytes(file, c.bytes);
        const SettingsFile read = SettingsFile::read(file);
        EXPECT_EQ(read.lines, c.lines) << c.what;
        EXPECT_EQ(read.line_ending, c.ending) << c.what;
        // SaveError is empty on success and holds a message on failure.
        EXPECT_EQ(read.save(file), std::nullopt) << c.what;
        // The save ends the last line too: "a\nb" grows to "a\nb\n". With no lines at all nothing
        // is written, so an empty file stays empty.
        EXPECT_EQ(read_bytes(file), c.saved) << c.what;
        // A successful save renames the temporary file onto the target, so nothing may be left
        // under the temporary name.
        EXPECT_FALSE(std::filesystem::exists(folder / "palvoradio.part")) << c.what;
    }
}

// No lines can mean a missing file or an unusable one. Only the unusable field of
// read_settings_file tells them apart, so code that looks at the lines alone cannot know which it
// has.
TEST(SettingsFile, UnusableFilesReadAsNoLines) {
    TempFolder folder;
    const auto missing = folder / "missing.ini";
    EXPECT_TRUE(SettingsFile::read(missing).lines.empty());
    EXPECT_EQ(read_settings_file(missing).unusable, std::nullopt); // missing is fine: an edit creates it

    const auto binary = folder / "binary.ini";
    // The bytes FF and FE cannot occur in UTF-8, so one bad value makes the whole file unusable,
    // including its good header line.
    write_bytes(binary, "[Rock]\nfolder = \xFF\xFE\n");
    EXPECT_TRUE(SettingsFile::read(binary).lines.empty());
    EXPECT_NE(read_settings_file(binary).unusable, std::nullopt);

    const auto directory = folder / "directory.ini";
    // The path exists but is no readable file, so it must not be taken for a missing one.
    std::filesystem::create_directory(directory);
    EXPECT_TRUE(SettingsFile::read(directory).lines.empty());
    EXPECT_NE(read_settings_file(directory).unusable, std::nullopt);
}

TEST(SettingsFile, TemporaryFileBesideIt) {
    // The extension is replaced, not appended, and the folder stays the same, so the final rename
    // does not have to cross into another folder.
    EXPECT_EQ(temporary_path(std::filesystem::path("x") / "palvoradio.ini"),
              std::filesystem::path("x") / "palvoradio.part");
    // Only the file name is pinned down; the folder is left open.
    EXPECT_EQ(settings_path().filename(), "palvoradio.ini");
}

// Covers a failure in the first step of a save, writing the temporary file. The target is touched
// only by the later rename, so it must keep its bytes.
TEST(SettingsFile, FailedWriteLeavesTheFileAsItWas) {
    TempFolder folder;
    const auto file = folder / "palvoradio.ini";
    // The last line has no ending on purpose: even a save of unchanged lines would add "\r\n", so
    // a rewritten file cannot pass the byte comparison.
    const std::string before = "; mine\r\n[Rock]\r\nfolder = r";
    write_bytes(file, before);
    // The temporary file cannot be written where a folder with content stands.
    std::filesystem::create_directories(folder / "palvoradio.part" / "inside");
    SettingsFile edited = SettingsFile::read(file);
    edited.lines.emplace_back("volume = 3");
    const SaveError error = edited.save(file);
    // ASSERT rather than EXPECT, because the next line dereferences the error.
    ASSERT_NE(error, std::nullopt);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(read_bytes(file), before);
}

// Covers a failure in the second step: the new content is already complete in the temporary file
// and stays there, while the target is unchanged.
TEST(SettingsFile, FailedRenameLeavesTheTemporaryFile) {
    TempFolder folder;
    const auto file = folder / "palvoradio.ini";
    // The target is a folder with content: the rename onto it fails.
    std::filesystem::create_directories(file / "keep");
    // This file shows afterwards that the failed rename did not disturb what was in the folder.
    write_bytes(file / "keep" / "x", "x");
    const SettingsFile settings{{"volume = 3"}, "\n"};
    const SaveError error = settings.save(file);
    ASSERT_NE(error, std::nullopt);
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(read_bytes(folder / "palvoradio.part"), "volume = 3\n");
    EXPECT_EQ(read_bytes(file / "keep" / "x"), "x");
}

// Whether an open file can be replaced depends on the system, so both outcomes are accepted, but
// each must be complete: either the new bytes are in place, or the old ones stay and the new ones
// wait in the temporary file.
TEST(SettingsFile, FileHeldOpenByAnotherReader) {
    TempFolder folder;
    const auto file = folder / "palvoradio.ini";
    const std::string before = "[Rock]\r\nfolder = r\r\n";
    write_bytes(file, before);
    // Declared outside the block so that it outlives the open stream. The byte checks then run
    // after the stream is closed.
    SaveError error;
    {
        // A reader that does not share deletion: Windows refuses to replace the file meanwhile.
        std::ifstream held(file, std::ios::binary);
        ASSERT_TRUE(held.is_open());
        EXPECT_EQ(SettingsFile::read(file).lines, (std::vector<std::string>{"[Rock]", "folder = r"}));
        // The save is tried while the stream is still open; after the closing brace the refusal
        // could no longer happen.
        error = SettingsFile{{"[Jazz]"}, "\r\n"}.save(file);
    }
    // The skip comes after the content check, so a wrong replacement still fails the test. The
    // skip itself also leaves the function, so the checks below run only after a refused save.
    if (!error) {
        EXPECT_EQ(read_bytes(file), "[Jazz]\r\n");
        GTEST_SKIP() << "this system replaces a file that is held open";
    }
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(read_bytes(folder / "palvoradio.part"), "[Jazz]\r\n");
}

TEST(SettingsFile, ReadOnlyFolderFailsTheSave) {
    TempFolder folder;
    const auto locked = folder / "locked";
    std::filesystem::create_directory(locked);
    const auto file = locked / "palvoradio.ini";
    write_bytes(file, "share = no\n");
    // The owner may still list and enter the folder, but can no longer create or rename entries in
    // it, which a save needs. The settings file is therefore written before this line.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A probe write shows whether the permission bits have any effect. If it goes through, the
    // save would succeed as well and the test would prove nothing.
    const bool enforced = !platform::write_whole_file(locked / "probe", "x");
    const SaveError error = SettingsFile{{"share = yes"}, "\n"}.save(file);
    // Write access returns before the skip below can leave the function, so the folder can be
    // emptied again.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    if (!enforced) GTEST_SKIP() << "folder permissions are not enforced here (root, or not a posix system)";
    EXPECT_NE(error, std::nullopt);
    EXPECT_EQ(read_bytes(file), "share = no\n");
}

// The fallback folder is the user profile's Music folder. It goes to the default station when no
// station has an accepted folder, and that station is created first if the file does not name it.
TEST(LoadSettings, FallbackStationFromUserProfile) {
    TempFolder folder;
    // The test itself creates neither Ann nor Music: the fallback is a path worked out from the
    // profile, not a search on disk.
    const std::string profile = path_to_utf8(folder.path() / "Ann");
    // Kept in a named variable so that it lasts to the end of the test, where
    // fallback_music_folder is called once more.
    const UserProfile set(profile);
    const std::filesystem::path music = path_from_utf8(profile) / "Music";
    const auto file = folder / "palvoradio.ini";

    struct Case {
        const char* what;
        std::optional<std::string> bytes; // none: no file
        std::string stations;
        std::vector<std::string> warnings;
    };
    // The expected text is built from the path itself, because the separator before Music differs
    // by platform.
    const std::string m = path_to_utf8(music);
    // With "[Rock]" and "[my radio]" the existing default station gets the folder and keeps its
    // spelling and logo. With "[Jazz]" and "folder = j" there is no fallback, and Rock simply
    // stays without folders.
    const Case cases[] = {
        {"no file", std::nullopt, "My Radio{" + m + "}", {}},
        {"not UTF-8", "[Rock]\nfolder = \xC0\xAF\n", "My Radio{" + m + "}",
         {"the file is not valid UTF-8 text: the default settings are used"}},
        {"a station without folders", "[Rock]\n", "My Radio{" + m + "}; Rock{}", {}},
        {"the default station without folders", "[Rock]\n[my radio]\nlogo = l.png\n",
         "my radio{" + m + ";logo=l.png}; Rock{}", {}},
        {"one folder anywhere ends the fallback", "[Rock]\n[Jazz]\nfolder = j\n", "Rock{}; Jazz{j}", {}},
        {"a refused folder does not", "[Rock]\nfolder =\n", "My Radio{" + m + "}; Rock{}", {"ignored \"folder =\""}},
    };
    for (const Case& c : cases) {
        // Removing a file that does not exist is no error, so the first case needs no special
        // treatment and the "no file" case cannot see an older file.
        std::filesystem::remove(file);
        if (c.bytes) write_bytes(file, *c.bytes);
        const auto [settings, warnings] = load_settings(file);
        EXPECT_EQ(describe_stations(settings), c.stations) << c.what;
        EXPECT_EQ(warnings, c.warnings) << c.what;
        if (c.bytes) {
            EXPECT_EQ(read_bytes(file), *c.bytes) << c.what; // the file is not changed
        }
    }
    EXPECT_EQ(fallback_music_folder(), music);

    // A folder where the file should be cannot be read either.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "inside");
    const auto [settings, warnings] = load_settings(file);
    EXPECT_EQ(describe_stations(settings), "My Radio{" + m + "}");
    // The system's reason differs by platform.
    EXPECT_THAT(warnings, ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("the file cannot be read"),
                                                                  ::testing::EndsWith(": the default settings are used"))));
}

TEST(LoadSettings, NoUserProfileGivesAnEmptyFallbackFolder) {
    TempFolder folder;
    const UserProfile unset(std::nullopt);
    const Settings settings = load_settings(folder / "palvoradio.ini").first;
    ASSERT_EQ(settings.stations.size(), 1u);
    EXPECT_EQ(settings.stations[0].name, "My Radio");
    // The list holds one empty path; it is not an empty list. Code that uses the folders has to
    // expect such an entry.
    EXPECT_EQ(settings.stations[0].folders, std::vector<std::filesystem::path>{std::filesystem::path()});
    EXPECT_EQ(fallback_music_folder(), std::filesystem::path());
}

TEST(LoadSettings, UserProfileThatIsNotUnicode) {
    const UserProfile invalid("\xFF\xFE");
    // Bytes that are not valid Unicode make get_env return nothing. If it does return a value, the
    // system converted the bytes when storing them, and the case cannot be tested.
    if (platform::get_env("USERPROFILE")) GTEST_SKIP() << "this system stores the variable as valid Unicode";
    EXPECT_EQ(fallback_music_folder(), std::filesystem::path());
}

// Uses the pointers taken at program start, because other tests in the same executable may already
// have published when this one runs.
TEST(CurrentSettings, DefaultsBeforeTheFirstPublication) {
    ASSERT_TRUE(AT_START_FIRST && AT_START_SECOND);
    EXPECT_NE(AT_START_FIRST.get(), AT_START_SECOND.get()); // a new value each time, none stored
    for (const auto& settings : {AT_START_FIRST, AT_START_SECOND}) {
        EXPECT_EQ(settings->volume, 0.0f);
        EXPECT_EQ(settings->next_key, 0x22u);
        EXPECT_EQ(settings->back_key, 0x21u);
        EXPECT_EQ(settings->menu_key, 0x24u);
        EXPECT_TRUE(settings->share);
        // The fallback station is added by load_settings and is not part of the plain defaults.
        EXPECT_TRUE(settings->stations.empty());
    }
}

// The second value leaves volume and stations at their defaults, so anything carried over from the
// first publication would show.
TEST(PublishSettings, SnapshotsAreSharedAndReplacedWhole) {
    Settings first;
    first.volume = -3.0f;
    first.stations.push_back({"Rock", {"r"}, std::nullopt});
    publish_settings(first);
    // Holding this pointer keeps the first snapshot alive. Publishing swaps in a new object and
    // does not write into the old one.
    const auto held = current_settings();
    EXPECT_EQ(held.get(), current_settings().get()); // the one published snapshot
    EXPECT_EQ(held->volume, -3.0f);

    Settings second;
    second.share = false;
    publish_settings(second);
    const auto now = current_settings();
    EXPECT_FALSE(now->share);
    EXPECT_TRUE(now->stations.empty());
    // The reader's old reference stays whole.
    EXPECT_EQ(held->volume, -3.0f);
    EXPECT_EQ(describe_stations(*held), "Rock{r}");
}

// Name and next_key of a station are written as a matching pair: round 17 publishes key 17 and the
// name "17". A reader that saw parts of two publications would find them different.
TEST(SettingsConcurrency, PublishWhileReading) {
    publish_settings(Settings{}); // no stations: what earlier tests published does not count
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Both values must come from this one pointer. A second call to current_settings
                // could return a later publication and make the comparison fail without any error
                // in the code.
                const auto settings = current_settings();
                // A snapshot is always one whole publication.
                if (!settings->stations.empty()) {
                    EXPECT_EQ(settings->stations[0].name, std::to_string(settings->next_key));
                }
            }
        });
    }
    for (std::uint32_t i = 0; i < 2000; ++i) {
        Settings settings;
        settings.next_key = i;
        settings.stations.push_back({std::to_string(i), {}, std::nullopt});
        // The value is built anew in each round, so moving it out is fine; nothing reads it
        // afterwards.
        publish_settings(std::move(settings));
    }
    // Must come before the joins: the readers loop until they see it, so join would otherwise wait
    // forever.
    done.store(true);
    for (std::thread& reader : readers) reader.join();
}
