// What the host records of the plug-in's calls: log lines from many threads,
// the log file, draw calls and input blocks per frame, textures, natives.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_test.h"

namespace {

// Calls the host as a plug-in would and reads back what it recorded through the palvohook_
// functions. Log lines, notifications, textures and native calls are read by index in the order
// they came, while draws and input blocks belong to a current or a completed frame that
// palvohook_step_frames moves on. The small helpers turn the host's buffers and files into
// strings, and expect_frame compares a whole frame at once. Every test relies on the reset in
// HostTest::SetUp, because counts and indexes are checked from zero.
std::string log_line(std::size_t index) {
    char buffer[256];
    const int length = palvohook_log_line(index, buffer, sizeof buffer);
    // A negative length means there is no such line. The buffer holds 255 bytes of text, so a
    // longer line would come back cut.
    return length < 0 ? std::string("<none>") : std::string(buffer);
}

std::string file_text(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk, so the comparisons with "\n" are exact on
    // Windows too.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path temp_file(const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("palvohook-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                       "-" + name);
    // Removing a file that does not exist is no error, so this only ensures a fresh start.
    std::filesystem::remove(path);
    return path;
}

using RecordsTest = HostTest;

TEST_F(RecordsTest, LogLinesFromManyThreadsAreAllKeptInTheirOrder) {
    constexpr int THREADS = 8;
    constexpr int LINES = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            // Each line carries its thread and its number, such as "3 17", so the order can be
            // checked afterwards.
            for (int i = 0; i < LINES; ++i) logLine((std::to_string(t) + " " + std::to_string(i)).c_str());
        });
    for (auto& thread : threads) thread.join();

    ASSERT_EQ(palvohook_log_count(), static_cast<std::size_t>(THREADS * LINES));
    // The number expected next from each thread. Threads may interleave freely, but a lost,
    // doubled or swapped line breaks the count of its own thread.
    std::vector<int> next(THREADS, 0);
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        std::istringstream line(log_line(i));
        int t = -1, n = -1;
        line >> t >> n;
        ASSERT_TRUE(t >= 0 && t < THREADS) << log_line(i);
        EXPECT_EQ(n, next[static_cast<std::size_t>(t)]++) << "thread " << t;
    }
}

TEST_F(RecordsTest, TextsAreHandedOutTruncatedAndTerminated) {
    logLine("palvoradio: caf\xC3\xA9");
    char small[6] = "xxxxx";
    // The result is the full length in bytes, 17 with the two bytes of the last letter, even when
    // only five fit before the terminator. A result not smaller than the buffer size therefore
    // means the text was cut.
    EXPECT_EQ(palvohook_log_line(0, small, sizeof small), 17);
    EXPECT_STREQ(small, "palvo");
    // 17 bytes of text and the terminator: the smallest buffer that holds the line whole.
    char exact[18];
    EXPECT_EQ(palvohook_log_line(0, exact, sizeof exact), 17);
    EXPECT_STREQ(exact, "palvoradio: caf\xC3\xA9");
    // A null buffer of size 0 is a way to ask for the length alone.
    EXPECT_EQ(palvohook_log_line(0, nullptr, 0), 17);
    EXPECT_EQ(palvohook_log_line(1, exact, sizeof exact), -1);
    showNotification("Now playing");
    EXPECT_EQ(palvohook_notification_count(), 1u);
    EXPECT_EQ(palvohook_notification(0, exact, sizeof exact), 11);
    EXPECT_STREQ(exact, "Now playing");
    EXPECT_EQ(palvohook_log_count(), 1u);
}

TEST_F(RecordsTest, LogFileGetsEachLineAsItComes) {
    const auto path = temp_file("log.txt");
    // In C++20 u8string yields char8_t, hence the cast. The temporary string lives until the end
    // of the statement, which covers the call.
    ASSERT_EQ(palvohook_set_log_file(reinterpret_cast<const char*>(path.u8string().c_str())), 1);
    logLine("first");
    // Read straight after logLine, so the line must have reached the file by the time the call
    // returns.
    EXPECT_EQ(file_text(path), "first\n");
    logLine("second");
    EXPECT_EQ(file_text(path), "first\nsecond\n");
    ASSERT_EQ(palvohook_set_log_file(""), 1);
    logLine("third");
    EXPECT_EQ(file_text(path), "first\nsecond\n");
    // The third line is missing from the file but still counted among the records.
    EXPECT_EQ(palvohook_log_count(), 3u);
    std::filesystem::remove(path);

    // The parent folder does not exist, and the host is expected to report failure instead of
    // creating it.
    const auto missing = temp_file("no-such-folder") / "log.txt";
    EXPECT_EQ(palvohook_set_log_file(reinterpret_cast<const char*>(missing.u8string().c_str())), 0);
}

// The text stands beside the draw because the host hands it out through a call of its own,
// palvohook_draw_text.
struct ExpectedDraw {
    PalvohookDraw draw;
    const char* text;
};

// Checks both the contents and the ends of a frame's lists. A failing ASSERT leaves only this
// helper, so the calling test goes on to its next step.
void expect_frame(int frame, const std::vector<ExpectedDraw>& expected, const std::vector<std::int64_t>& blocks) {
    ASSERT_EQ(palvohook_draw_count(frame), expected.size()) << "frame " << frame;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        PalvohookDraw d{};
        ASSERT_EQ(palvohook_draw_call(frame, i, &d), 1);
        const PalvohookDraw& e = expected[i].draw;
        EXPECT_EQ(d.kind, e.kind) << i;
        // Floats are compared exactly, since the host should hand back the very values it was
        // given.
        EXPECT_EQ(d.x, e.x) << i;
        EXPECT_EQ(d.y, e.y) << i;
        EXPECT_EQ(d.width, e.width) << i;
        EXPECT_EQ(d.height, e.height) << i;
        EXPECT_EQ(d.colour, e.colour) << i;
        EXPECT_EQ(d.size, e.size) << i;
        EXPECT_EQ(d.alignment, e.alignment) << i;
        EXPECT_EQ(d.texture, e.texture) << i;
        EXPECT_EQ(d.alpha, e.alpha) << i;
        char text[64];
        EXPECT_EQ(palvohook_draw_text(frame, i, text, sizeof text), static_cast<int>(std::strlen(expected[i].text)));
        EXPECT_STREQ(text, expected[i].text);
    }
    // One past the last draw is refused with 0, and no output is needed for that.
    EXPECT_EQ(palvohook_draw_call(frame, expected.size(), nullptr), 0);
    ASSERT_EQ(palvohook_block_count(frame), blocks.size()) << "frame " << frame;
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(palvohook_block_value(frame, i), blocks[i]);
    EXPECT_EQ(palvohook_block_value(frame, blocks.size()), -1);
}

TEST_F(RecordsTest, DrawCallsAndBlocksAreGroupedByFrame) {
    // The fields follow the order kind, x, y, width, height, colour, size, alignment, texture,
    // alpha. Those that a kind of draw does not use are expected to be 0.
    const ExpectedDraw rect{{PALVOHOOK_DRAW_RECT, 0.125f, 0.25f, 0.5f, 0.75f, 0x11223344u, 0, 0, 0, 0}, ""};
    const ExpectedDraw text{{PALVOHOOK_DRAW_TEXT, 0.5f, 0.0625f, 0, 0, 0xAABBCCDDu, 0.03125f, 2, 0, 0}, "Radio Los"};
    const ExpectedDraw image{{PALVOHOOK_DRAW_IMAGE, 0.375f, 0.625f, 0.0625f, 0.125f, 0, 0, 0, 7, 1.0f}, ""};

    drawRect(0.125f, 0.25f, 0.5f, 0.75f, 0x11223344u);
    drawText("Radio Los", 0.5f, 0.0625f, 0.03125f, 0xAABBCCDDu, 2);
    blockGameInput(3);
    expect_frame(PALVOHOOK_CURRENT_FRAME, {rect, text}, {3});
    // Nothing has been stepped yet, so all calls so far belong to the current frame.
    expect_frame(PALVOHOOK_COMPLETED_FRAME, {}, {});

    // The step turns the current frame into the completed one; the image drawn after it opens the
    // next.
    ASSERT_EQ(palvohook_step_frames(1, STEP_TIMEOUT_MS), 1);
    drawImage(7, 0.375f, 0.625f, 0.0625f, 0.125f, 1.0f);
    expect_frame(PALVOHOOK_COMPLETED_FRAME, {rect, text}, {3});
    expect_frame(PALVOHOOK_CURRENT_FRAME, {image}, {});

    // A frame without calls in between: the completed frame is that empty one.
    ASSERT_EQ(palvohook_step_frames(2, STEP_TIMEOUT_MS), 1);
    expect_frame(PALVOHOOK_COMPLETED_FRAME, {}, {});
    expect_frame(PALVOHOOK_CURRENT_FRAME, {}, {});
}

TEST_F(RecordsTest, APassDrawsIntoTheFrameItRunsIn) {
    // Set before the session starts main, so that the first pass already draws.
    fake::script().draw_each_pass = true;
    fake::ScriptSession session;
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_EQ(palvohook_step_frames(1, STEP_TIMEOUT_MS), 1);
        PalvohookDraw current{};
        ASSERT_EQ(palvohook_draw_count(PALVOHOOK_CURRENT_FRAME), 1u);
        ASSERT_EQ(palvohook_draw_call(PALVOHOOK_CURRENT_FRAME, 0, &current), 1);
        EXPECT_EQ(current.x, static_cast<float>(pass));
        // After step 3 the current frame holds x = 3 and the completed one x = 2. The first pass
        // has no earlier pass to compare with.
        if (pass > 1) {
            PalvohookDraw completed{};
            ASSERT_EQ(palvohook_draw_call(PALVOHOOK_COMPLETED_FRAME, 0, &completed), 1);
            EXPECT_EQ(completed.x, static_cast<float>(pass - 1));
        }
    }
}

TEST_F(RecordsTest, TexturesAreNumberedByDistinctPath) {
    palvohook_texture_fail("C:\\logos\\broken.png");
    struct Case {
        const char* path;
        std::int32_t id;
    };
    // A repeated path gets its old number back, and the failing one takes none: los 0, vibe 1, los
    // again 0, broken -1, then k gets 2.
    const std::vector<Case> cases = {
        {"C:\\logos\\los.png", 0},  {"C:\\logos\\vibe.png", 1}, {"C:\\logos\\los.png", 0},
        {"C:\\logos\\broken.png", -1}, {"C:\\logos\\k.png", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(createTexture(c.path), c.id) << c.path;

    char path[64];
    EXPECT_EQ(palvohook_texture_path(1, path, sizeof path), 17);
    EXPECT_STREQ(path, "C:\\logos\\vibe.png");
    EXPECT_EQ(palvohook_texture_path(3, path, sizeof path), -1);
    EXPECT_EQ(palvohook_texture_id("C:\\logos\\k.png"), 2);
    EXPECT_EQ(palvohook_texture_id("C:\\logos\\broken.png"), -1);

    // The list of calls keeps all five, including the repeated and the failed one, while only
    // three numbers were given out.
    ASSERT_EQ(palvohook_texture_call_count(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // 99 is no expected answer, so a result left unwritten would show.
        std::int32_t result = 99;
        ASSERT_GE(palvohook_texture_call(i, path, sizeof path, &result), 0);
        EXPECT_STREQ(path, cases[i].path);
        EXPECT_EQ(result, cases[i].id);
    }
}

constexpr std::uint64_t SUM_HASH = 0x1122334455667788ull;
constexpr std::uint64_t NULL_HASH = 0x8877665544332211ull;

// The native answers with a pointer to words, so this object must outlive the reading of the
// result.
struct SumAnswer {
    std::uint64_t words[2] = {};
    int calls = 0;
};

std::uint64_t* sum_native(std::uint64_t hash, const std::uint64_t* args, std::size_t count, void* user) {
    auto* answer = static_cast<SumAnswer*>(user);
    ++answer->calls;
    // A wrong hash starts the sum at 1 and so spoils it. Starting anew each time also keeps an
    // earlier sum from leaking into the next answer.
    answer->words[0] = hash == SUM_HASH ? 0 : 1;
    for (std::size_t i = 0; i < count; ++i) answer->words[0] += args[i];
    answer->words[1] = count;
    return answer->words;
}

std::uint64_t* null_native(std::uint64_t, const std::uint64_t*, std::size_t, void* user) {
    ++*static_cast<int*>(user);
    return nullptr;
}

TEST_F(RecordsTest, NativeTableAnswersByHashWithThePushedArguments) {
    SumAnswer sum;
    int null_calls = 0;
    palvohook_set_native(SUM_HASH, sum_native, &sum);
    palvohook_set_native(NULL_HASH, null_native, &null_calls);

    nativeInit(SUM_HASH);
    nativePush64(40);
    nativePush64(2);
    // A value above 32 bits shows that arguments pass at full width.
    nativePush64(1ull << 40);
    const std::uint64_t* result = nativeCall();
    // The caller gets the native's own pointer, not one to a copy.
    ASSERT_EQ(result, sum.words);
    EXPECT_EQ(result[0], 42 + (1ull << 40));
    EXPECT_EQ(result[1], 3u);

    nativeInit(NULL_HASH);
    nativePush64(5);
    EXPECT_EQ(nativeCall(), nullptr);
    // A hash without an entry in the table answers null as well, but the call is still recorded,
    // as the list below expects.
    nativeInit(0xDEAD);
    EXPECT_EQ(nativeCall(), nullptr);
    // Each call starts empty: nothing of the previous call's arguments stays.
    nativeInit(SUM_HASH);
    ASSERT_NE(nativeCall(), nullptr);
    EXPECT_EQ(sum.words[1], 0u);
    EXPECT_EQ(sum.calls, 2);
    EXPECT_EQ(null_calls, 1);

    struct Recorded {
        std::uint64_t hash;
        std::vector<std::uint64_t> args;
    };
    const std::vector<Recorded> expected = {
        {SUM_HASH, {40, 2, 1ull << 40}}, {NULL_HASH, {5}}, {0xDEAD, {}}, {SUM_HASH, {}}};
    ASSERT_EQ(palvohook_native_call_count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::uint64_t hash = 0;
        std::uint64_t args[8] = {};
        // The result is the number of arguments pushed; the array of 8 has room for the longest
        // list, which is three.
        ASSERT_EQ(palvohook_native_call(i, &hash, args, 8), static_cast<int>(expected[i].args.size()));
        EXPECT_EQ(hash, expected[i].hash) << i;
        EXPECT_EQ(std::vector<std::uint64_t>(args, args + expected[i].args.size()), expected[i].args) << i;
    }
    EXPECT_EQ(palvohook_native_call(expected.size(), nullptr, nullptr, 0), -1);

    // Setting a null function takes the entry out, after which the hash answers like an unknown
    // one.
    palvohook_set_native(SUM_HASH, nullptr, nullptr);
    nativeInit(SUM_HASH);
    EXPECT_EQ(nativeCall(), nullptr);
}

TEST_F(RecordsTest, ResetClearsEveryRecordAndSetting) {
    palvohook_set_game_base(0x140000000ull);
    EXPECT_EQ(getGameBase(), 0x140000000ull);
    logLine("line");
    showNotification("note");
    drawRect(0, 0, 1, 1, 0);
    blockGameInput(3);
    // good.png takes number 0 here. When bad.png gets 0 after the reset, both the failure mark and
    // the numbering must have been cleared.
    palvohook_texture_fail("bad.png");
    createTexture("good.png");
    int null_calls = 0;
    palvohook_set_native(NULL_HASH, null_native, &null_calls);
    nativeInit(NULL_HASH);
    nativeCall();

    palvohook_reset();
    EXPECT_EQ(getGameBase(), 0u);
    EXPECT_EQ(palvohook_log_count(), 0u);
    EXPECT_EQ(palvohook_notification_count(), 0u);
    EXPECT_EQ(palvohook_draw_count(PALVOHOOK_CURRENT_FRAME), 0u);
    EXPECT_EQ(palvohook_block_count(PALVOHOOK_CURRENT_FRAME), 0u);
    EXPECT_EQ(palvohook_native_call_count(), 0u);
    EXPECT_EQ(palvohook_texture_call_count(), 0u);
    EXPECT_EQ(createTexture("bad.png"), 0);
    nativeInit(NULL_HASH);
    nativeCall();
    // Still 1 from before the reset, so the second nativeCall no longer reached null_native.
    EXPECT_EQ(null_calls, 1);
}

} // namespace
