// The image as the plug-in's memory access sees it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "game_image.h"
#include "game_world.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

// The image is checked here from the outside, through the platform's memory calls, with no
// shortcut into the game's own data. read_bytes carries nearly every test: it returns all the
// bytes asked for or an empty vector, so empty stands for unreadable, and the number really
// transferred is available separately. The tests compare function starts with the expected bytes,
// then make images with one function altered or unreadable and check that nothing else changed.
// Destroying and making an image again must leave no trace of the first.
std::vector<std::uint8_t> read_bytes(std::uint64_t address, std::size_t size, std::size_t* transferred = nullptr) {
    std::vector<std::uint8_t> bytes(size);
    const std::size_t n = platform::read_memory(address, bytes.data(), size);
    if (transferred != nullptr) *transferred = n;
    if (n != size) return {};
    return bytes;
}

// The expected starts have different lengths (8, 14, 16 and 19 bytes), hence the template. As
// vectors they compare directly with what read_bytes returns, and an unreadable range fails as a
// mismatch in size.
template <std::size_t N>
std::vector<std::uint8_t> as_vector(const std::array<std::uint8_t, N>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class Image : public ::testing::Test {
protected:
    void TearDown() override { destroy_game_image(); }
    std::uint64_t make(const ImageOptions& options = {}) {
        const auto base = create_game_image(options);
        EXPECT_TRUE(base.has_value());
        // A failed creation is recorded above and yields base 0, so later reads in the test fail
        // as well.
        return base.value_or(0);
    }
};

TEST_F(Image, EveryFunctionStartsWithTheBuildsBytes) {
    const std::uint64_t base = make();
    for (std::size_t i = 0; i < GAME_FUNCTION_COUNT; ++i)
        EXPECT_EQ(read_bytes(base + GAME_FUNCTIONS[i].offset, 8), as_vector(GAME_FUNCTIONS[i].expected)) << "function " << i;
    EXPECT_EQ(read_bytes(base + TEXT_LOOKUP_OFFSET, 16), as_vector(TEXT_LOOKUP_PROLOGUE));
    EXPECT_EQ(read_bytes(base + TEXTURE_LOOKUP_OFFSET, 14), as_vector(TEXTURE_LOOKUP_PROLOGUE));
    EXPECT_EQ(read_bytes(base + TEXTURE_LOADER_OFFSET, 19), as_vector(TEXTURE_LOADER_PROLOGUE));
    // A literal offset, so the table is checked against something other than itself.
    EXPECT_EQ(function_address(17), base + 0x4B40);
    EXPECT_EQ(function_address(TEXT_LOOKUP), base + TEXT_LOOKUP_OFFSET);
}

TEST_F(Image, AddressesWhereTheGameHasNothingCannotBeRead) {
    const std::uint64_t base = make();
    for (const std::uint64_t offset : {0x0ull, 0x2000ull, 0x5000000ull, 0x37590D0ull, 0xAB00000ull}) {
        // Starts at a value no 8-byte read can return, so the 0 below must come from the call.
        std::size_t n = 99;
        EXPECT_TRUE(read_bytes(base + offset, 8, &n).empty()) << std::hex << offset;
        EXPECT_EQ(n, 0u) << std::hex << offset;
    }
    // A read running off the end of a committed page is short.
    const std::uint64_t page_end = ((base + GAME_FUNCTIONS[17].offset) | 0xFFF) + 1;
    std::size_t n = 0;
    EXPECT_TRUE(read_bytes(page_end - 4, 8, &n).empty());
    EXPECT_EQ(n, 4u);
    const std::uint8_t zero[8] = {};
    EXPECT_NE(platform::write_memory(base + 0x2000, zero, 8), 8u);
}

TEST_F(Image, OneFunctionCanDifferInItsLastByte) {
    for (const std::size_t index : {std::size_t{0}, std::size_t{11}, std::size_t{17}, std::size_t{29}}) {
        ImageOptions options;
        options.faults.different_function = index;
        // No image is destroyed between rounds, so creation has to replace the one before, and the
        // fault of the last round must be gone.
        const std::uint64_t base = make(options);
        for (std::size_t i = 0; i < GAME_FUNCTION_COUNT; ++i) {
            const auto bytes = read_bytes(base + GAME_FUNCTIONS[i].offset, 8);
            // read_bytes gives an empty vector on failure, so the size is settled before bytes[7]
            // is touched.
            ASSERT_EQ(bytes.size(), 8u);
            const auto expected = as_vector(GAME_FUNCTIONS[i].expected);
            if (i != index) {
                EXPECT_EQ(bytes, expected) << "function " << i << " with " << index << " different";
                continue;
            }
            // Only the eighth byte differs, so a comparison that stops early would take the
            // function for the expected one.
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 7, expected.begin()));
            EXPECT_NE(bytes[7], expected[7]);
        }
    }
}

TEST_F(Image, ALongerPrologueCanDifferOrBeUnreadableToo) {
    ImageOptions options;
    // Both faults are set in one image to show that they act independently; the texture lookup,
    // named by neither, stays whole.
    options.faults.different_function = TEXT_LOOKUP;
    options.faults.unreadable_function = TEXTURE_LOADER;
    const std::uint64_t base = make(options);
    const auto text = read_bytes(base + TEXT_LOOKUP_OFFSET, 16);
    ASSERT_EQ(text.size(), 16u);
    EXPECT_TRUE(std::equal(text.begin(), text.begin() + 15, TEXT_LOOKUP_PROLOGUE.begin()));
    EXPECT_NE(text[15], TEXT_LOOKUP_PROLOGUE[15]);
    EXPECT_TRUE(read_bytes(base + TEXTURE_LOADER_OFFSET, 19).empty());
    EXPECT_EQ(read_bytes(base + TEXTURE_LOOKUP_OFFSET, 14), as_vector(TEXTURE_LOOKUP_PROLOGUE));
}

TEST_F(Image, OneFunctionCanBeUnreadable) {
    ImageOptions options;
    options.faults.unreadable_function = 20;
    const std::uint64_t base = make(options);
    // Memory is made unreadable by the page, so functions 19 and 21, which share the page of 20,
    // go with it. A test that expects only one function to be lost has to allow for these
    // neighbours.
    const auto sharing = functions_on_same_page(20);
    EXPECT_EQ(sharing, (std::vector<std::size_t>{19, 21}));
    for (std::size_t i = 0; i < GAME_FUNCTION_COUNT; ++i) {
        const bool gone = i == 20 || std::find(sharing.begin(), sharing.end(), i) != sharing.end();
        EXPECT_EQ(read_bytes(base + GAME_FUNCTIONS[i].offset, 8).empty(), gone) << "function " << i;
    }
}

TEST_F(Image, IsMadeAgainAtTheSameBaseAndTheOldPagesGoAway) {
    ImageOptions options;
    // The first image is given a fault so that the correct bytes at the end prove the second was
    // built anew.
    options.faults.different_function = 5;
    const std::uint64_t first = make(options);
    destroy_game_image();
    EXPECT_TRUE(read_bytes(first + GAME_FUNCTIONS[5].offset, 8).empty());
    // A base of 0 means that no image exists.
    EXPECT_EQ(game_base(), 0u);
    const std::uint64_t second = make();
    EXPECT_EQ(second, first);
    EXPECT_EQ(read_bytes(second + GAME_FUNCTIONS[5].offset, 8), as_vector(GAME_FUNCTIONS[5].expected));
}

TEST_F(Image, ARunnerLoadsTheDefaultImageByName) {
    std::string error;
    const auto base = load_game_image("default", error);
    ASSERT_TRUE(base.has_value()) << error;
    EXPECT_EQ(read_bytes(*base + GAME_FUNCTIONS[0].offset, 8), as_vector(GAME_FUNCTIONS[0].expected));
    // An unknown name is refused, and the error text names the one that works.
    EXPECT_FALSE(load_game_image("other", error).has_value());
    EXPECT_NE(error.find("default"), std::string::npos);
}

} // namespace
} // namespace standin_game
