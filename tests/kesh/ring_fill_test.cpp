// Topping up a station block's ring: where the two callback calls write, how
// much, and the positions the game sees afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "game_fixture.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"
#include "platform/platform.h"

namespace kesh_test {
namespace {

using ::testing::ElementsAreArray;

struct Call {
    std::uint32_t id = 0;
    std::uint32_t generation = 0;
    std::int64_t offset = 0; // into the ring, in bytes
    std::uint64_t count = 0; // 16-bit values
    friend bool operator==(const Call&, const Call&) = default;
    friend void PrintTo(const Call& c, std::ostream* os) { *os << "(at " << c.offset << ", " << c.count << " values)"; }
};

std::vector<Call> CALLS;
std::uint64_t RING = 0;
// What the game does while the callback runs: it takes audio out and lowers the fill.
std::uint32_t DRAINED_MEANWHILE = 0;

void record(std::uint32_t id, std::uint32_t generation, std::int16_t* out, std::uint64_t count) {
    const auto at = reinterpret_cast<std::uint64_t>(out);
    CALLS.push_back(Call{id, generation, static_cast<std::int64_t>(at - RING), count});
    for (std::uint64_t i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(0x7000 + CALLS.size());
    if (DRAINED_MEANWHILE != 0 && CALLS.size() == 1) {
        const std::uint64_t fill_at = RING - block_field::RING + block_field::RING_FILL;
        poke<std::uint32_t>(fill_at, peek<std::uint32_t>(fill_at) - DRAINED_MEANWHILE);
    }
}

class RingFill : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The game's locks work on any block; this one needs nothing else of the game.
        block = platform::allocate(STATION_BLOCK_SIZE, platform::Protection::read_write);
        ASSERT_NE(block, 0u);
        RING = block + block_field::RING;
        CALLS.clear();
        DRAINED_MEANWHILE = 0;
        poke<std::uint32_t>(block + block_field::STATION_ID, 0xC0FFEE01);
        poke<std::uint32_t>(block + block_field::TRACK_GENERATION, 42);
    }
    void set_positions(std::uint32_t write, std::uint32_t fill) {
        poke<std::uint32_t>(block + block_field::RING_WRITE, write);
        poke<std::uint32_t>(block + block_field::RING_FILL, fill);
    }
    std::uint32_t write_position() const { return peek<std::uint32_t>(block + block_field::RING_WRITE); }
    std::uint32_t fill() const { return peek<std::uint32_t>(block + block_field::RING_FILL); }
    std::uint64_t block = 0;
};

TEST_F(RingFill, TwoCallsFillTheFreeSpaceInWholeFramesFromTheWritePosition) {
    struct Piece {
        std::int64_t offset;
        std::uint64_t count;
    };
    struct Case {
        std::uint32_t write, fill;
        std::vector<Piece> calls; // none: nothing is written
        std::uint32_t new_write, new_fill;
    };
    const Case cases[] = {
        {95000, 0, {{95000, 500}, {0, 47500}}, 95000, 96000},
        {95000, 95000, {}, 95000, 95000},  // 1000 bytes free: below 1024
        {0, 1000, {{0, 47500}, {0, 0}}, 95000, 96000},
        {0, 94976, {{0, 512}, {0, 0}}, 1024, 96000}, // exactly 1024 free
        {1000, 94977, {}, 1000, 94977},              // 1023 free
        {50000, 1002, {{50000, 23000}, {0, 24498}}, 48996, 95998}, // 94998 free: 94996 in whole frames
        {48000, 48000, {{48000, 24000}, {0, 0}}, 0, 96000},        // ends at the ring's end
        {10, 96000, {}, 10, 96000},
        {10, 100000, {}, 10, 100000},     // the game's fill beyond the ring
        {96000, 0, {}, 96000, 0},         // a write position outside the ring
        {0xFFFFFFF0u, 0, {}, 0xFFFFFFF0u, 0},
    };
    for (const Case& c : cases) {
        CALLS.clear();
        set_positions(c.write, c.fill);
        fill_ring_with(block, &record);
        std::vector<Call> expected;
        for (const Piece& p : c.calls) expected.push_back(Call{0xC0FFEE01, 42, p.offset, p.count});
        EXPECT_THAT(CALLS, ElementsAreArray(expected)) << c.write << ", " << c.fill;
        EXPECT_EQ(write_position(), c.new_write) << c.write << ", " << c.fill;
        EXPECT_EQ(fill(), c.new_fill) << c.write << ", " << c.fill;
    }
}

TEST_F(RingFill, TheAudioLandsWhereTheCallsWereToldAndNowhereElse) {
    set_positions(95000, 0);
    poke<std::uint32_t>(block + block_field::RING - 4, 0x5A5A5A5A);
    fill_ring_with(block, &record);
    EXPECT_EQ(peek<std::uint32_t>(block + block_field::RING - 4), 0x5A5A5A5Au);
    EXPECT_EQ(peek<std::int16_t>(RING + 95000), 0x7001);
    EXPECT_EQ(peek<std::int16_t>(RING + 95998), 0x7001);
    EXPECT_EQ(peek<std::int16_t>(RING + 0), 0x7002);
    EXPECT_EQ(peek<std::int16_t>(RING + 94998), 0x7002);
}

TEST_F(RingFill, TheFillIsReadAgainUnderTheLock) {
    set_positions(4000, 8000);
    DRAINED_MEANWHILE = 6000;
    fill_ring_with(block, &record);
    // 88000 bytes were written while the game took 6000.
    EXPECT_EQ(write_position(), 92000u);
    EXPECT_EQ(fill(), 2000u + 88000u);
}

TEST_F(RingFill, NothingHappensWithoutACallback) {
    set_positions(95000, 0);
    fill_ring_with(block, nullptr);
    EXPECT_EQ(write_position(), 95000u);
    EXPECT_EQ(fill(), 0u);
}

// The game takes nothing from the ring of an emitter that does not play:
// what was written now would be heard stale once it plays.
TEST_F(RingFill, AnEmitterThatDoesNotPlayGetsNothingUntilItPlays) {
    for (const double position : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        poke<double>(block + block_field::EMITTER_POSITION, position);
        set_positions(0, 0);
        fill_ring_with(block, &record);
        EXPECT_TRUE(CALLS.empty()) << position;
        EXPECT_EQ(write_position(), 0u);
        EXPECT_EQ(fill(), 0u);
    }
    poke<double>(block + block_field::EMITTER_POSITION, 0.0);
    fill_ring_with(block, &record);
    EXPECT_EQ(CALLS.size(), 2u);
    EXPECT_EQ(fill(), 96000u);
}

} // namespace
} // namespace kesh_test
