/*
 * Checks how a player id and a list of named clock offsets survive in a TAB-separated text file,
 * from parsing and formatting up to loading and saving on disk. The parsing and formatting tests
 * work on strings alone. The id and disk tests fix the wall clock, which makes make_player_id
 * repeatable, and drop the fixed clock again in TearDown. The disk tests give each test its own
 * folder and compare raw bytes, so an unwanted rewrite shows even where the parsed content would
 * be equal. For a file that exists but cannot be read, one shared routine expects a session id,
 * one log line and a refused save.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "hash.h"
#include "memory_file.h"
#include "host/palvohook_control.h"
#include "text.h"
#include "platform/platform.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

using namespace std::literals;

namespace {
// The ends of the signed 64-bit range, used below both as clock offsets and as seconds of a wall
// time.
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
} // namespace

// Found by the printer through the record's namespace.
static void PrintTo(const SavedClock& clock, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(clock.name) << ", " << clock.offset << "}";
}

// ---- parsing and formatting ----------------------------------------------------

TEST(MemoryParse, Lines) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string player_id;
        std::vector<SavedClock> clocks;
    };
    // A SavedClock holds name then offset, the reverse of the line in the file: "clock, 1, Jazz"
    // becomes {"Jazz", 1}. Lines that do not fit are dropped without an error and the rest still
    // count. The NUL entry gives its lengths, 11 and 3, because a plain literal would end at the
    // NUL.
    const std::vector<Case> cases = {
        {"nothing", "", "", {}},
        {"a later player line wins", "player\tab12\nplayer\tcd34\n", "cd34", {}},
        {"an empty id", "player\t\n", "", {}},
        {"an empty id line replaces an earlier id", "player\tab\nplayer\t\n", "", {}},
        {"clocks in file order, names repeated",
         "player\tp\nclock\t1\tJazz\nclock\t-2\tRock\nclock\t3\tJazz\n", "p",
         {{"Jazz", 1}, {"Rock", -2}, {"Jazz", 3}}},
        {"clock lines before the player line", "clock\t7\tJazz\nplayer\tp\n", "p", {{"Jazz", 7}}},
        {"a fourth field", "player\tp\nclock\t5\tJazz\textra\n", "p", {}},
        {"a name with a TAB", "clock\t5\tJa\tzz\nclock\t6\tRock\n", "", {{"Rock", 6}}},
        {"two fields on a clock line", "clock\t5\n", "", {}},
        {"three fields on a player line", "player\tab\tcd\n", "", {}},
        {"one field", "player\nclock\n", "", {}},
        {"first field compared exactly", "Player\tab\n player\tcd\nCLOCK\t1\tJazz\nclock \t1\tJazz\n", "", {}},
        {"blank lines and other lines", "\n\nsongs\t3\n\t\nplayer\tp\n\n\n", "p", {}},
        {"CR LF", "player\tab\r\nclock\t5\tJazz\r\n", "ab", {{"Jazz", 5}}},
        {"one CR before LF goes", "player\tab\r\r\n", "ab\r", {}},
        {"a CR elsewhere stays", "player\ta\rb\nclock\t1\t\rJazz\n", "a\rb", {{"\rJazz", 1}}},
        {"a last line without LF", "player\tab\nclock\t5\tJazz", "ab", {{"Jazz", 5}}},
        {"a last line without LF keeps its CR", "clock\t5\tJazz\r", "", {{"Jazz\r", 5}}},
        {"empty and unusual names, byte for byte",
         "clock\t1\t\nclock\t2\t Jazz  \nclock\t3\tCaf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E\n", "",
         {{"", 1}, {" Jazz  ", 2}, {"Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E", 3}}},
        {"a bad number skips its line only", "clock\t5x\tJazz\nclock\t5\tRock\n", "", {{"Rock", 5}}},
        {"a NUL is an ordinary byte", std::string_view("player\ta\0b\n", 11), std::string("a\0b", 3), {}},
    };
    for (const Case& c : cases) {
        const MemoryFile memory = parse_memory_file(c.text);
        EXPECT_EQ(memory.player_id, c.player_id) << c.what;
        EXPECT_EQ(memory.clocks, c.clocks) << c.what;
        // Parsing text never asks for the file to be kept, however many lines were dropped; that
        // flag is for files that could not be read.
        EXPECT_FALSE(memory.keep_file) << c.what;
    }
}

TEST(MemoryParse, ClockOffsetField) {
    // An empty offset means the whole clock line must be dropped, not that the clock gets 0.
    struct Case {
        std::string_view field;
        std::optional<std::int64_t> offset;
    };
    // Leading zeros do not count towards the range, so a limit on the number of digits would be
    // wrong. The values past 64 bits catch arithmetic that wraps: 18446744073709551616 would come
    // out as 0 and -18446744073709551615 as 1, both plausible offsets.
    const Case cases[] = {
        {"0", 0},
        {"5", 5},
        {"+5", 5},
        {"-48000", -48000},
        {"007", 7},
        {"-0", 0},
        {"+0", 0},
        {"9223372036854775807", MAX},
        {"-9223372036854775808", MIN},
        {"00000000000000000000009223372036854775807", MAX},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"5x", std::nullopt},
        {"x5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"++5", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"1.5", std::nullopt},
        {"1,000", std::nullopt},
        {"\xD9\xA3", std::nullopt}, // ARABIC-INDIC DIGIT THREE
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-18446744073709551615", std::nullopt},
    };
    for (const Case& c : cases) {
        // The keyword and the name are good in each round, so the offset field alone decides
        // whether a clock comes out.
        const std::string text = "clock\t" + std::string(c.field) + "\tJazz\n";
        const MemoryFile memory = parse_memory_file(text);
        if (c.offset) {
            EXPECT_THAT(memory.clocks, ElementsAre(SavedClock{"Jazz", *c.offset})) << '"' << c.field << '"';
        } else {
            EXPECT_THAT(memory.clocks, IsEmpty()) << '"' << c.field << '"';
        }
    }
}

TEST(MemoryFormat, AsWritten) {
    struct Case {
        MemoryFile memory;
        std::string text;
    };
    // The player line is written even for an empty id. Clocks keep their order and repeated names,
    // and an empty name leaves its line ending in a TAB.
    const std::vector<Case> cases = {
        {{"00ab", {{"Jazz", -48000}}}, "player\t00ab\nclock\t-48000\tJazz\n"},
        {{"00ab", {}}, "player\t00ab\n"},
        {{"", {}}, "player\t\n"},
        {{"p", {{"Jazz", 0}, {"Jazz", 7}, {"", MAX}, {" Caf\xC3\xA9 ", MIN}}},
         "player\tp\nclock\t0\tJazz\nclock\t7\tJazz\nclock\t9223372036854775807\t\n"
         "clock\t-9223372036854775808\t Caf\xC3\xA9 \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_memory_file(c.memory), c.text);
}

TEST(MemoryFormat, RewritesCrLfWithLfOnly) {
    // The trip through the parser normalises the text: "+05" comes back as 5, while the blank line
    // and the clock with offset "bad" are gone for good. Loading must therefore not rewrite a file
    // without need.
    const MemoryFile memory = parse_memory_file("player\tab\r\nclock\t+05\tJazz\r\n\r\nclock\tbad\tRock\r\n");
    EXPECT_EQ(format_memory_file(memory), "player\tab\nclock\t5\tJazz\n");
}

// ---- the player id ----------------------------------------------------------------

class PlayerId : public ::testing::Test {
protected:
    // The clock is set for the whole process, so a fixed time left behind would reach later tests.
    void TearDown() override { platform::set_wall_clock_for_tests({}); }
    void set_time(platform::WallTime time) {
        // The time is captured by value because the function is called after set_time has
        // returned.
        platform::set_wall_clock_for_tests([time] { return time; });
    }
};

TEST_F(PlayerId, HashOfNanosecondsThenProcessId) {
    struct Case {
        platform::WallTime time;
        std::string nanoseconds; // since 1970, in decimal
    };
    // The two parts form one number, seconds times 1000000000 plus nanoseconds, so {0, 42} gives
    // "42" without leading zeros. Times before 1970 are held at 0, even {-1, 999999999}, one
    // nanosecond short of it. The largest time needs 28 digits, so 64-bit arithmetic cannot
    // produce its text.
    const Case cases[] = {
        {{1700000000, 123456789}, "1700000000123456789"},
        {{1700000000, 5}, "1700000000000000005"}, // nanoseconds keep their nine digits
        {{1, 0}, "1000000000"},
        {{0, 42}, "42"},
        {{0, 0}, "0"},
        {{-1, 999999999}, "0"}, // before 1970
        {{MIN, 0}, "0"},
        // Beyond 64 bits of nanoseconds.
        {{MAX, 999999999}, "9223372036854775807999999999"},
    };
    const std::string pid = std::to_string(platform::current_process_id());
    for (const Case& c : cases) {
        set_time(c.time);
        const std::string id = make_player_id();
        // The two decimal texts are joined, not added: with 42 nanoseconds and process id 123 the
        // hash is taken of "42123".
        EXPECT_EQ(id, hex16(hash64(c.nanoseconds + pid))) << c.nanoseconds;
        // The width is fixed, so a hash with leading zeros must keep them.
        EXPECT_EQ(id.size(), 16u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
}

TEST_F(PlayerId, FollowsTheClock) {
    set_time({1700000000, 1});
    const std::string first = make_player_id();
    // An unmoved clock gives the same id again in the same process. The disk tests rely on this
    // when they compare a loaded id with new_id().
    EXPECT_EQ(make_player_id(), first);
    set_time({1700000000, 2});
    EXPECT_NE(make_player_id(), first);
}

// ---- the file on disk ---------------------------------------------------------------

namespace {

std::string read_bytes(const fs::path& path) {
    // Binary mode keeps CR LF as it is on platforms that translate line ends. A file that cannot
    // be opened reads as an empty string, with no error of its own.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The length is passed on, so NUL bytes in the UTF-16 case reach the file.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// A folder of its own per test (tests run in parallel processes) and a fixed clock.
class MemoryOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* const info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("palvoradio-memory-") + std::to_string(platform::current_process_id()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        // Names of parameterised tests contain slashes, which would split the folder name into
        // several levels.
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / name;
        // A process id can come round again, so a folder left by an interrupted run may already
        // have this name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the path is set here; the file does not exist until a test or the code under test
        // writes it.
        path = dir / "memory.tsv";
        platform::set_wall_clock_for_tests([] { return platform::WallTime{1750000000, 250}; });
        // The log count runs on through the process, so tests compare it with this starting value
        // and not with zero.
        log_lines = palvohook_log_count();
    }
    void TearDown() override {
        platform::set_wall_clock_for_tests({});
        std::error_code ignored;
        // NoAccess leaves the file without permissions. The error code overloads keep a missing
        // file, or a folder in its place, from throwing during clean-up.
        fs::permissions(path, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    // The id a new start makes under the fixed clock.
    static std::string new_id() { return make_player_id(); }

    bool logged_nothing() const { return palvohook_log_count() == log_lines; }

    fs::path dir;
    fs::path path;
    std::size_t log_lines = 0;
};

TEST_F(MemoryOnDisk, MissingFileGetsNewIdSavedAtOnce) {
    // This read comes before the load, which creates the file. A missing file is no failure:
    // exists is false, yet there is an empty memory to work with.
    const MemoryRead read = read_memory_file_at(path);
    EXPECT_FALSE(read.exists);
    ASSERT_TRUE(read.memory);
    EXPECT_EQ(read.memory->player_id, "");
    EXPECT_THAT(read.memory->clocks, IsEmpty());

    const MemoryFile memory = load_memory_at(path);
    EXPECT_EQ(memory.player_id, new_id());
    EXPECT_FALSE(memory.keep_file);
    EXPECT_EQ(read_bytes(path), "player\t" + new_id() + "\n");
    // The next start reads it back.
    EXPECT_EQ(load_memory_at(path).player_id, new_id());
    EXPECT_TRUE(logged_nothing());
}

TEST_F(MemoryOnDisk, EmptyIdGetsNewIdSavedWithTheClocks) {
    write_bytes(path, "player\t\r\nclock\t5\tJazz\r\n");
    const MemoryFile memory = load_memory_at(path);
    EXPECT_EQ(memory.player_id, new_id());
    EXPECT_THAT(memory.clocks, ElementsAre(SavedClock{"Jazz", 5}));
    // Giving the file an id rewrites all of it, so the CR LF line ends become LF.
    EXPECT_EQ(read_bytes(path), "player\t" + new_id() + "\nclock\t5\tJazz\n");
    EXPECT_TRUE(logged_nothing());
}

TEST_F(MemoryOnDisk, FileWithIdIsReadAndLeftAsItIs) {
    // The CR LF line ends and the bad clock line would both vanish in a rewrite, so equal bytes at
    // the end prove that none took place.
    const std::string text = "player\tab12\r\nclock\t-48000\tCaf\xC3\xA9 \xF0\x9D\x84\x9E\r\nclock\tbad\tRock\n";
    write_bytes(path, text);
    const MemoryRead read = read_memory_file_at(path);
    EXPECT_TRUE(read.exists);
    ASSERT_TRUE(read.memory);
    const MemoryFile memory = load_memory_at(path);
    EXPECT_EQ(memory.player_id, "ab12");
    EXPECT_THAT(memory.clocks, ElementsAre(SavedClock{"Caf\xC3\xA9 \xF0\x9D\x84\x9E", -48000}));
    EXPECT_FALSE(memory.keep_file);
    EXPECT_EQ(read_bytes(path), text);
    EXPECT_TRUE(logged_nothing());
}

TEST_F(MemoryOnDisk, SaveReplacesTheWholeFile) {
    // The old content is much longer than the new, so a write over its start without truncation
    // would leave a tail of x.
    write_bytes(path, std::string(5000, 'x'));
    const MemoryFile memory{"00ab", {{"Jazz", -48000}}};
    EXPECT_TRUE(save_memory_at(memory, path));
    EXPECT_EQ(read_bytes(path), "player\t00ab\nclock\t-48000\tJazz\n");
    // Nothing is left beside it: the temporary file was renamed onto it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(MemoryOnDisk, AWriteThatFailsLeavesTheFileAsItWas) {
    const std::string before = "player\tab12\nclock\t5\tJazz\n";
    // The folder inside matters: fs::remove deletes an empty folder but fails on one with content,
    // so the obstacle cannot be cleared that way.
    write_bytes(path, before);
    // The temporary file cannot be written where a folder with content stands.
    fs::create_directories(dir / "memory.part" / "inside");
    EXPECT_FALSE(save_memory_at(MemoryFile{"ab12", {{"Jazz", 6}, {"Rock", 7}}}, path));
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(load_memory_at(path).player_id, "ab12");
}

TEST_F(MemoryOnDisk, NoFolderMeansNoFileAndNoFailure) {
    const fs::path nowhere = dir / "gone" / "memory.tsv";
    const MemoryFile memory = load_memory_at(nowhere);
    EXPECT_EQ(memory.player_id, new_id());
    EXPECT_FALSE(memory.keep_file); // a later save tries again
    EXPECT_FALSE(save_memory_at(memory, nowhere));
    // Neither loading nor saving creates the missing parent folder.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_TRUE(logged_nothing()); // a failed write is not logged
}

// The file exists but cannot be read: a session id, and the file never replaced.
class UnreadableMemory : public MemoryOnDisk {
protected:
    // The caller first makes the path unreadable. check_unchanged runs twice, after the load and
    // after the attempted save, and is passed in because each case needs its own way of looking at
    // what is there.
    void expect_kept(const std::function<void()>& check_unchanged) {
        const MemoryRead read = read_memory_file_at(path);
        EXPECT_TRUE(read.exists);
        EXPECT_FALSE(read.memory);

        // Counted after the plain read, so the one line expected below belongs to load_memory_at.
        const std::size_t before = palvohook_log_count();
        MemoryFile memory = load_memory_at(path);
        // Exactly one line, naming the file (the unit tests run with the stand-in host loaded).
        ASSERT_EQ(palvohook_log_count(), before + 1);
        // The old count is also the index of the new line: after 3 lines, the next has index 3.
        // The ASSERT above makes sure that it exists before it is fetched.
        char line[2048] = {};
        palvohook_log_line(before, line, sizeof line);
        EXPECT_EQ(std::string(line), "palvoradio: cannot read " + path_to_utf8(path) +
                                         ": using a player id for this session only, the file is kept as it is");
        EXPECT_TRUE(memory.keep_file);
        EXPECT_EQ(memory.player_id, new_id());
        EXPECT_THAT(memory.clocks, IsEmpty());
        check_unchanged();

        // The memory now holds something worth saving, and the save must still refuse. In the
        // UTF-8 cases the test itself has just written the file, so the refusal is not a matter of
        // permissions.
        memory.clocks.push_back({"Jazz", 48000});
        EXPECT_FALSE(save_memory_at(memory, path));
        check_unchanged();
    }
};

TEST_F(UnreadableMemory, NotUtf8) {
    // One bad sequence rejects the whole file, not just its line: the good id ab12 in front of it
    // is not used. The last entry needs the sv suffix, since a view made from a plain literal
    // would stop at the first NUL, after 3 of its 14 bytes.
    const std::string_view contents[] = {
        "player\tab12\nclock\t5\tJa\xFFzz\n",
        "player\tab12\n\xC0\xAF\n",            // overlong
        "player\tab12\n\xED\xA0\x80\n",        // a surrogate
        "player\tab12\n\xF4\x90\x80\x80\n",    // above U+10FFFF
        "player\tab12\nclock\t5\tJazz\xE2\x82", // cut short at the end
        "\xFF\xFEp\0l\0a\0y\0e\0r\0"sv,         // UTF-16
    };
    for (const std::string_view text : contents) {
        SCOPED_TRACE(::testing::PrintToString(std::string(text)));
        write_bytes(path, text);
        expect_kept([&] { EXPECT_EQ(read_bytes(path), text); });
    }
}

TEST_F(UnreadableMemory, FolderInItsPlace) {
    // The path exists but is no file to read, and the content inside shows whether a save removed
    // or replaced the folder.
    fs::create_directory(path);
    write_bytes(path / "inside", "player\tab12\n");
    expect_kept([&] {
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(read_bytes(path / "inside"), "player\tab12\n");
    });
}

TEST_F(UnreadableMemory, NoAccess) {
    const std::string text = "player\tab12\nclock\t5\tJazz\n";
    write_bytes(path, text);
    fs::permissions(path, fs::perms::none);
    // Permissions do not bind every user or platform, so a trial read decides whether this case
    // can be set up at all.
    if (platform::read_whole_file(path).error == platform::FileError::none) {
        fs::permissions(path, fs::perms::owner_all);
        GTEST_SKIP() << "removing the permissions does not stop this user reading (root, or Windows attributes)";
    }
    expect_kept([&] {
        std::error_code ignored;
        // Reading the bytes back needs the permission that the test took away. It is granted only
        // for the comparison and removed again, so that the save after the first check still meets
        // an unreadable file.
        fs::permissions(path, fs::perms::owner_read, fs::perm_options::add, ignored);
        EXPECT_EQ(read_bytes(path), text);
        fs::permissions(path, fs::perms::none, ignored);
    });
}
