// The stop flag during the logo step of the worker's reload: stations whose
// images are large, and the unload coming while the second of them is in
// work (the reload looks at STOP between stations too; this is about the
// station in work). The worker ends within its bound, and the logo cache
// holds nothing half-written: no part file, no PNG that is not whole, no memo
// without its PNG, no "cannot read the logo" line for an image given up.
//
// STOP is never cleared, so the test runs in a process of its own; the worker
// finds palvoradio.ini and its palvoradio folder in the current folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "folders.h"
#include "hash.h"
#include "host/palvohook_control.h"
#include "logo.h"
#include "logo_fixtures.h"
#include "platform/platform.h"
#include "plugin/state.h"
#include "text.h"
#include "worker_thread.h"

namespace fs = std::filesystem;

namespace {

constexpr int STATIONS = 3;
// Large enough that decoding and resizing one takes far longer than the bound
// (about a second here, more under wine).
constexpr std::uint32_t SIDE = 8000;

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(path_to_utf8(entry.path().filename()));
    return names;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An RGB image of SIDE by SIDE + i pixels, black but for its first row, so
// that every station's image is another; deflated a row at a time.
std::string large_png(int i) {
    const std::uint32_t height = SIDE + static_cast<std::uint32_t>(i);
    std::string header;
    logo_fixtures::put_be32(header, SIDE);
    logo_fixtures::put_be32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string row(1 + std::size_t{SIDE} * 3, '\0');
    for (std::uint32_t x = 0; x < SIDE * 3; ++x) row[1 + x] = static_cast<char>(x * 7 + static_cast<std::uint32_t>(i));
    std::string stream;
    z_stream z{};
    deflateInit(&z, 1);
    char out[65536];
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            stream.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
        if (y == 0) std::fill(row.begin() + 1, row.end(), '\0');
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) + logo_fixtures::png_chunk("IHDR", header) +
           logo_fixtures::png_chunk("IDAT", stream) + logo_fixtures::png_chunk("IEND", "");
}

} // namespace

TEST(LogoStop, StopDuringLargeLogosEndsTheWorkerAndLeavesNothingHalfWritten) {
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "sets STOP: runs only in a process of its own";
    const fs::path home = fs::temp_directory_path() /
                          path_from_utf8("palvoradio-logo-stop-" + std::to_string(platform::current_process_id()));
    fs::remove_all(home);
    fs::create_directories(home / "art");
    fs::current_path(home);
    platform::set_env("USERPROFILE", path_to_utf8(home));
    std::string settings;
    for (int i = 0; i < STATIONS; ++i) {
        const fs::path image = home / "art" / path_from_utf8("logo" + std::to_string(i) + ".png");
        ASSERT_TRUE(platform::write_whole_file(image, large_png(i)));
        settings += "[Station " + std::to_string(i) + "]\nfolder = " + path_to_utf8(home / "music") +
                    "\nlogo = " + path_to_utf8(image) + "\n";
    }
    ASSERT_TRUE(platform::write_whole_file(settings_path(), settings));
    palvohook_reset();

    WorkerThread worker;
    worker.send(worker_message::Reload{});
    // The first station's texture file: its logo is done, the second one's is in work.
    const auto has_texture = [&] {
        const std::vector<std::string> names = names_in(logos_dir());
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return ends_with(name, ".ttpf"); });
    };
    ASSERT_TRUE(wait_for(has_texture, std::chrono::seconds(60)));

    // The bound: 200 ms between two looks at STOP, and 100 ms for the end of
    // the reload and the worker's write of songs.tsv.
    const auto stop_limit = std::chrono::milliseconds(300);
    const auto stopped_at = std::chrono::steady_clock::now();
    STOP.store(true);
    const bool ended = wait_for([] { return LIVE_THREADS.load() == 0; }, stop_limit);
    const auto took = std::chrono::steady_clock::now() - stopped_at;
    worker.finish();
    EXPECT_TRUE(ended) << "the worker took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                       << " ms";

    int pngs = 0;
    int memos = 0;
    for (const std::string& name : names_in(logos_dir())) {
        EXPECT_FALSE(ends_with(name, ".part")) << name;
        if (ends_with(name, ".png")) {
            ++pngs;
            const std::string bytes = platform::read_whole_file(logos_dir() / path_from_utf8(name)).bytes;
            EXPECT_EQ(hex16(hash64(bytes)) + ".png", name) << "a PNG that is not whole";
        }
        if (ends_with(name, ".source")) {
            ++memos;
            const std::string named = platform::read_whole_file(logos_dir() / path_from_utf8(name)).bytes;
            EXPECT_TRUE(fs::is_regular_file(logos_dir() / path_from_utf8(named + ".png"))) << name;
        }
    }
    EXPECT_GE(memos, 1);
    EXPECT_LT(memos, STATIONS) << "the logos were not given up";
    EXPECT_EQ(pngs, memos);
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        char line[4096] = {};
        palvohook_log_line(i, line, sizeof line);
        EXPECT_EQ(std::string(line).find("cannot read the logo"), std::string::npos) << line;
    }

    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(home, ignored);
}
