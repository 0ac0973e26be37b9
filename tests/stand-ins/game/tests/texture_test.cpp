// The game's texture lookup and loader, with texture files made here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "driver.h"
#include "game_world.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::call;

// Overwrites bytes in place in the machine's own byte order and does not grow the string, so at +
// sizeof value must lie within it. Callers name T where a literal would otherwise pick the wrong
// width.
template <class T>
void put(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A texture file of the game's format holding one texture named `name`.
std::string texture_file(std::uint64_t name) {
    std::string payload(65536, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    // The length goes in as the room available and comes back as the size written, so the buffer
    // starts at zlib's upper bound and is cut down afterwards.
    uLongf length = compressBound(static_cast<uLong>(payload.size()));
    std::string stream(length, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(payload.data()),
              static_cast<uLong>(payload.size()), 9);
    stream.resize(length);
    // Fills the stream up to a multiple of 256. The outer remainder turns 256 into 0 when it
    // already fits. A stream of 1000 bytes leaves 232, so it gets 24 bytes of padding and the
    // total is 4352 + 1024 = 5376.
    const std::uint64_t padding = (256 - stream.size() % 256) % 256;
    const std::uint64_t total = 0x1100 + stream.size() + padding;
    std::string bytes(0x1100, '\0');
    bytes.replace(0, 4, "RDS5");
    put<std::uint32_t>(bytes, 4, 3);
    put<std::uint64_t>(bytes, 8, 0x1600000000011000);
    put<std::uint64_t>(bytes, 0x10, 1);
    put<std::uint64_t>(bytes, 0x18, 0x60000011 | (padding << 52));
    // The total is a multiple of 256, as 0x1100 is one too, so the shift loses nothing: 5376 is
    // stored as 21. The padding is at most 255 and fits in the eight bits from bit 52, clear of
    // the other values.
    put<std::uint64_t>(bytes, 0x20, 0x460000000 | (padding << 52) | (total >> 8));
    bytes.replace(0x100, 4, "ETPF");
    put<std::uint64_t>(bytes, 0x120, name);
    bytes += stream;
    bytes.append(padding, '\0');
    return bytes;
}

// Each test starts with a game image and a folder of its own process, so that test processes
// running side by side do not share files. The options are a member so that a test can change
// them, destroy the image and create it anew.
class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(create_game_image(options_).has_value());
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvo-standin-textures-" + std::to_string(platform::current_process_id()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        destroy_game_image();
        // With an error code remove_all reports failure instead of throwing, so a file that cannot
        // be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = folder_ / name;
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before its path is returned. Binary mode keeps newline bytes in the compressed
        // data from being changed on Windows.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static bool lookup(std::uint64_t name) { return call<std::uint64_t>(TEXTURE_LOOKUP, name) != 0; }
    static bool load(const std::string& path) {
        // Only the low byte of the result counts: a function returning bool under the Windows x64
        // convention leaves the upper bits of the register undefined.
        return (call<std::uint64_t>(TEXTURE_LOADER, reinterpret_cast<std::uint64_t>(path.c_str())) & 0xFF) != 0;
    }
    static std::uint32_t count() { return testing::peek<std::uint32_t>(game_base() + TEXTURE_FILE_COUNT_OFFSET); }

    ImageOptions options_;
    std::filesystem::path folder_;
};

TEST_F(Textures, ALoadedFileMakesItsTextureKnown) {
    EXPECT_TRUE(lookup(default_game_stations()[0].logo_texture));
    const std::uint64_t name = 0x1122334455667788;
    EXPECT_FALSE(lookup(name));
    const std::string path = write("a.ttpf", texture_file(name));
    EXPECT_TRUE(load(path));
    EXPECT_TRUE(lookup(name));
    EXPECT_EQ(count(), 201u);
    const auto loaded = loaded_textures();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].path, path);
    EXPECT_EQ(loaded[0].name_hash, name);
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

TEST_F(Textures, TheLoaderRefusesWhatTheGameCannotHold) {
    const std::string good = write("good.ttpf", texture_file(42));
    std::string truncated = texture_file(43);
    // The header still gives the old total, so the file is 256 bytes shorter than it claims,
    // though its size remains a multiple of 256.
    truncated.resize(truncated.size() - 256);
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t count;
        bool full_fault;
    };
    const Case cases[] = {
        {"full table", good, 240, false},
        {"full table fault", good, 200, true},
        {"truncated file", write("short.ttpf", truncated), 200, false},
        {"no file", (folder_ / "missing.ttpf").string(), 200, false},
        {"not a texture file", write("text.ttpf", std::string(4608, 'x')), 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case lets the options take effect and keeps one refusal from adding
        // to the next one's count, as exactly one problem is expected.
        destroy_game_image();
        options_.faults.full_texture_table = c.full_fault;
        ASSERT_TRUE(create_game_image(options_).has_value());
        if (c.full_fault) EXPECT_EQ(count(), 240u) << "the fault alone fills the table";
        else set_texture_file_count(c.count);
        EXPECT_FALSE(load(c.path));
        EXPECT_FALSE(lookup(42));
        EXPECT_EQ(game_problems().size(), 1u);
    }
    destroy_game_image();
    // Back to the defaults, so that the loader's readiness is all that differs: the good file must
    // now be refused although the table has room.
    options_ = {};
    options_.texture_loader_ready = false;
    ASSERT_TRUE(create_game_image(options_).has_value());
    EXPECT_EQ(testing::peek<std::uint64_t>(game_base() + TEXTURE_LOADER_READY_OFFSET), 0u);
    EXPECT_FALSE(load(good));
}

} // namespace
} // namespace standin_game
