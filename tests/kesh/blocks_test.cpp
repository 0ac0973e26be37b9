// The registry of the plug-in's station blocks and its reuse through
// PALVORADIO_BLOCKS.
#include <gtest/gtest.h>

#include <string>

#include "host/palvohook_control.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "platform/platform.h"

namespace {

// The text has to be a whole decimal number that fits 64 bits. Anything else gives no value rather
// than a part of it: "12a4" is not read as 12.
TEST(BlocksVariable, ParsesDigitsWithAnOptionalPlus) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // The largest 64-bit number still parses, and the next one must not wrap round to 0.
    const Case cases[] = {
        {"1234", 1234},
        {"+1234", 1234},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, // overflow
        {"-1234", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"12a4", std::nullopt},
        {" 1234", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_blocks_variable(c.text), c.value) << '"' << c.text << '"';
}

// The variable belongs to the process and decides which block open_shared_block() finds, so each
// test gives it back as it was.
class SharedBlockTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = platform::get_env(BLOCKS_VARIABLE); }
    void TearDown() override {
        if (saved_) platform::set_env(BLOCKS_VARIABLE, *saved_);
        else platform::unset_env(BLOCKS_VARIABLE);
    }
    // Empty when the variable was not set. TearDown then removes it instead of setting it to an
    // empty text.
    std::optional<std::string> saved_;
};

TEST_F(SharedBlockTest, AnEarlierInstancesBlockIsFoundAgainWithItsEntries) {
    // Without this the call below could be led to a block that was opened earlier in the process.
    platform::unset_env(BLOCKS_VARIABLE);
    const auto first = open_shared_block();
    ASSERT_TRUE(first);
    EXPECT_EQ(platform::get_env(BLOCKS_VARIABLE), std::to_string(*first));
    // The block begins with these eight characters. The length 8 leaves out the literal's closing
    // zero.
    EXPECT_TRUE(game_bytes_equal(*first, std::span(reinterpret_cast<const std::uint8_t*>("PRADIO10"), 8)));
    const auto a = create_station_block_in(*first, 4096);
    const auto b = create_station_block_in(*first, 4096);
    ASSERT_TRUE(a && b);

    // What a reloaded plug-in does: the variable leads it to the same block.
    platform::set_env(BLOCKS_VARIABLE, "+" + std::to_string(*first));
    const auto again = open_shared_block();
    EXPECT_EQ(again, first);
    // Entries come back in the order they were made, which is what gives a block its lasting
    // index.
    EXPECT_EQ(list_station_blocks_in(*again), (std::vector<std::uint64_t>{*a, *b}));
}

// Each text fails at a different step, and each failure must end in a new, empty block whose
// address replaces the bad text in the variable.
TEST_F(SharedBlockTest, AVariableThatLeadsNowhereUsefulMakesANewBlock) {
    const std::uint64_t plain = platform::allocate(SHARED_BLOCK_SIZE, platform::Protection::read_write);
    ASSERT_NE(plain, 0u);
    // The first text leads to readable memory of the right size that lacks the eight characters at
    // its start. "-5" and "12ab" do not parse. "8" parses, but there is no readable memory at that
    // address.
    for (const std::string& text : {std::to_string(plain), std::string("-5"), std::string("12ab"), std::string("8")}) {
        platform::set_env(BLOCKS_VARIABLE, text);
        const auto block = open_shared_block();
        ASSERT_TRUE(block) << text;
        EXPECT_NE(*block, plain) << text;
        EXPECT_EQ(platform::get_env(BLOCKS_VARIABLE), std::to_string(*block)) << text;
        EXPECT_TRUE(list_station_blocks_in(*block).empty());
    }
}

TEST_F(SharedBlockTest, TheThousandthBlockIsTheLast) {
    // The log is counted below, so it must start empty.
    palvohook_reset();
    platform::unset_env(BLOCKS_VARIABLE);
    const auto shared = open_shared_block();
    ASSERT_TRUE(shared);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < MAX_STATION_BLOCKS; ++i) {
        // 64 bytes are enough here: the test needs only the entries and the mark in each block.
        const auto block = create_station_block_in(*shared, 64);
        ASSERT_TRUE(block) << i;
        EXPECT_TRUE(game_bytes_equal(*block + block_field::MAGIC, std::span(reinterpret_cast<const std::uint8_t*>("PRADIO10"), 8)));
        last = *block;
    }
    const std::vector<std::uint64_t> listed = list_station_blocks_in(*shared);
    ASSERT_EQ(listed.size(), MAX_STATION_BLOCKS);
    EXPECT_EQ(listed.back(), last);
    // With the registry full, creating gives no value and logs one line.
    EXPECT_FALSE(create_station_block_in(*shared, 64));
    ASSERT_EQ(palvohook_log_count(), 1u);
    char line[256];
    palvohook_log_line(0, line, sizeof line);
    EXPECT_STREQ(line, "palvoradio: too many stations were made since the game started: restart the game");
    // A count above 1000 reads as 1000.
    const std::uint64_t huge[1] = {5000};
    // The count lies 8 bytes into the shared block, behind the mark. The limit on reading keeps
    // the listing from running past the last entry.
    ASSERT_TRUE(write_game_u64s(*shared + 8, huge));
    EXPECT_EQ(list_station_blocks_in(*shared).size(), MAX_STATION_BLOCKS);
}

// This test uses the registry of the process itself, which may already hold blocks, so indexes are
// compared with that of a and not with fixed numbers.
TEST(StationBlocks, IndexAndIdLookUpTheProcesssRegistry) {
    const auto a = create_station_block(STATION_BLOCK_SIZE);
    const auto b = create_station_block(STATION_BLOCK_SIZE);
    const auto c = create_station_block(STATION_BLOCK_SIZE);
    ASSERT_TRUE(a && b && c);
    const std::uint32_t id[1] = {0x51A7E5u};
    // b and c share an id while a is left without it, so the lookup has to pass over a and stop at
    // b.
    ASSERT_TRUE(write_game_u32s(*b + block_field::STATION_ID, id));
    ASSERT_TRUE(write_game_u32s(*c + block_field::STATION_ID, id));
    // Two blocks with one id: the lower index wins.
    EXPECT_EQ(find_station_block(0x51A7E5u), b);
    EXPECT_FALSE(find_station_block(0x51A7E6u));

    const auto index_a = station_block_index(*a);
    ASSERT_TRUE(index_a);
    // Blocks made one after the other take neighbouring places in the registry.
    EXPECT_EQ(station_block_index(*b), *index_a + 1);
    EXPECT_EQ(list_station_blocks()[*index_a], *a);
    // Memory that is not listed, inside a block or elsewhere, has no index.
    EXPECT_FALSE(station_block_index(*a + 8));
    EXPECT_FALSE(station_block_index(0));
}

} // namespace
