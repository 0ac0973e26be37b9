// The game's radio list and its display table, as the plug-in reads and
// rewrites them.
#include <gtest/gtest.h>

#include "host/palvohook_control.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/radio_list.h"
#include "kesh/textures.h"
#include "logo.h"
#include "platform/platform.h"
#include "radio_fixture.h"

namespace {

using radio_test::peek;
using radio_test::poke;
using standin_game::radio_manager;

class RadioList : public radio_test::RadioTest {};

TEST_F(RadioList, IsReadOnlyWithinItsBounds) {
    struct Case {
        std::uint32_t count;
        std::uint32_t wheel;
        bool read;
    };
    // The readable cases touch the limits: 2 to 256 stations, with at least 2 and at most all of
    // them on the wheel. The others step past a limit: {8, 9} has more on the wheel than in the
    // list, {8, 1} too few on the wheel, {257, 2} one station too many.
    const Case cases[] = {
        {8, 8, true},    {8, 2, true},   {2, 2, true},    {256, 256, true}, {1, 1, false},
        {8, 9, false},   {8, 1, false},  {257, 2, false}, {0, 0, false},
    };
    const std::uint64_t manager = radio_manager();
    const std::vector<std::uint64_t> game = standin_game::radio_list();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " stations, " + std::to_string(c.wheel) + " on the wheel");
        // The checks below compare the whole log, so a case has to start without the lines of the
        // one before.
        palvohook_reset();
        poke<std::uint32_t>(manager + 0x840, c.count);
        poke<std::uint32_t>(manager + 0x964, c.wheel);
        const auto list = read_radio_list(manager);
        ASSERT_EQ(list.has_value(), c.read);
        if (c.read) {
            ASSERT_EQ(list->size(), c.count);
            // Two entries are compared because two is the smallest readable count, so both exist
            // in every case that gets here.
            EXPECT_EQ(std::vector<std::uint64_t>(list->begin(), list->begin() + 2),
                      std::vector<std::uint64_t>(game.begin(), game.begin() + 2));
            EXPECT_TRUE(log_lines().empty());
        } else {
            EXPECT_EQ(log_lines(),
                      std::vector<std::string>{"unexpected radio list: " + std::to_string(c.count) +
                                               " stations, " + std::to_string(c.wheel) + " on the wheel"});
        }
        EXPECT_EQ(peek<std::uint32_t>(manager + 0x840), c.count) << "nothing is changed";
        EXPECT_EQ(peek<std::uint32_t>(manager + 0x964), c.wheel);
    }
    poke<std::uint32_t>(manager + 0x840, 8);
    poke<std::uint32_t>(manager + 0x964, 8);

    // Memory that cannot be read gives no list and no log line.
    palvohook_reset();
    // Both counts, at 0x840 and 0x964, lie inside this one 4096-byte page, so the read fails
    // before there are any numbers to judge or to log.
    const std::uint64_t closed = platform::allocate(4096, platform::Protection::none);
    ASSERT_NE(closed, 0u);
    EXPECT_FALSE(read_radio_list(closed));
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(RadioList, TheManagerIsTheGamesPointerUnlessItIsZero) {
    EXPECT_EQ(read_radio_manager(), radio_manager());
    standin_game::GameFaults faults;
    faults.manager = standin_game::ManagerPointer::none;
    standin_game::set_game_faults(faults);
    EXPECT_FALSE(read_radio_manager());
    // A pointer to nowhere is a manager whose list cannot be read.
    faults.manager = standin_game::ManagerPointer::unreadable;
    standin_game::set_game_faults(faults);
    const auto manager = read_radio_manager();
    ASSERT_TRUE(manager);
    EXPECT_FALSE(read_radio_list(*manager));
    EXPECT_TRUE(log_lines().empty());
}

// A manager of the plug-in's own memory, whose list can be made inaccessible
// while the counts stay writable: the list ends on the page before the count.
struct TestManager {
    // Has to be declared before address, whose initialiser uses it: members are initialised in the
    // order of declaration.
    std::uint64_t pages = platform::allocate(3 * 4096, platform::Protection::read_write);
    // Starting 0x840 bytes before the second page puts the station count on that page's first byte
    // and the wheel count 0x124 bytes after it. The list, from 0x40 up to 0x840, is 0x800 bytes or
    // 256 entries of 8 bytes, all on the first page. Protecting the first page therefore blocks
    // the list and leaves both counts writable.
    std::uint64_t address = pages + 4096 - 0x840;

    void set(const std::vector<std::uint64_t>& list, std::uint32_t wheel) const {
        for (std::size_t i = 0; i < list.size(); ++i) poke<std::uint64_t>(address + 0x40 + 8 * i, list[i]);
        poke<std::uint32_t>(address + 0x840, static_cast<std::uint32_t>(list.size()));
        poke<std::uint32_t>(address + 0x964, wheel);
    }
    // Reads n slots whatever the count field says, so a test can also look at slots past the end
    // of the list.
    std::vector<std::uint64_t> entries(std::size_t n) const {
        std::vector<std::uint64_t> list;
        for (std::size_t i = 0; i < n; ++i) list.push_back(peek<std::uint64_t>(address + 0x40 + 8 * i));
        return list;
    }
    std::uint32_t count() const { return peek<std::uint32_t>(address + 0x840); }
    std::uint32_t wheel() const { return peek<std::uint32_t>(address + 0x964); }
};

TEST(RadioListRewrite, KeepsTheCommonPrefixAndWritesTheTail) {
    const std::uint64_t g1 = 0x1100, g2 = 0x2200, o1 = 0x3300, o2 = 0x4400, o3 = 0x5500;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> old_list;
        std::uint32_t old_wheel;
        std::vector<std::uint64_t> new_list;
        std::uint32_t wheel;
        std::vector<std::uint64_t> memory; // the old list's length of entries afterwards
    };
    // rewrite_radio_list is not given a wheel count. The one expected here is the smaller of the
    // old wheel count and the length of the common prefix: min(4, 2) = 2, min(3, 3) = 3, min(5, 1)
    // = 1 and min(2, 3) = 2.
    const Case cases[] = {
        {"one of ours out, one in", {g1, g2, o1, o2}, 4, {g1, g2, o2, o3}, 2, {g1, g2, o2, o3}},
        {"longer", {g1, g2, o1}, 3, {g1, g2, o1, o2, o3}, 3, {g1, g2, o1}},
        {"shorter: the rest is nulled", {g1, g2, o1, o2, o3}, 5, {g1, o3}, 1, {g1, o3, 0, 0, 0}},
        {"unchanged", {g1, g2, o1}, 2, {g1, g2, o1}, 2, {g1, g2, o1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TestManager manager;
        ASSERT_NE(manager.pages, 0u);
        manager.set(c.old_list, c.old_wheel);
        ASSERT_TRUE(rewrite_radio_list(manager.address, c.old_list, c.new_list));
        EXPECT_EQ(manager.count(), c.new_list.size());
        EXPECT_EQ(manager.wheel(), c.wheel);
        // This check spans the old length and so shows the nulled slots of the shorter case; the
        // next spans the new length and so shows the added entries of the longer one.
        EXPECT_EQ(manager.entries(c.memory.size()), c.memory);
        EXPECT_EQ(manager.entries(c.new_list.size()), c.new_list);
    }
}

TEST(RadioListRewrite, LowersTheCountToThePrefixBeforeTheTailAndRaisesItAfter) {
    const std::uint64_t g1 = 0x1100, g2 = 0x2200, o1 = 0x3300, o2 = 0x4400, o3 = 0x5500;
    const TestManager manager;
    ASSERT_NE(manager.pages, 0u);
    manager.set({g1, g2, o1, o2}, 4);
    // The list's page goes away: the tail cannot be written, the counts can.
    ASSERT_TRUE(platform::protect(manager.pages, 4096, platform::Protection::none));
    // The lists agree on g1 and g2, so both counts go from 4 to 2 before the write of the tail
    // fails, and the failed call leaves them at 2.
    EXPECT_FALSE(rewrite_radio_list(manager.address, {g1, g2, o1, o2}, {g1, g2, o2, o3}));
    EXPECT_EQ(manager.wheel(), 2u);
    EXPECT_EQ(manager.count(), 2u) << "the game never counts an entry that is being rewritten";
    // The entries can be read again once the page is accessible; they must still be the old ones.
    ASSERT_TRUE(platform::protect(manager.pages, 4096, platform::Protection::read_write));
    EXPECT_EQ(manager.entries(4), (std::vector<std::uint64_t>{g1, g2, o1, o2}));
}

class DisplayTable : public radio_test::RadioTest {
protected:
    std::uint64_t table() const { return peek<std::uint64_t>(radio_manager() + 0x8); }
    // A table that cannot be read comes back as an empty list, which then fails the caller's
    // comparison of size or content.
    std::vector<StationDisplayEntry> entries() const {
        const std::uint16_t n = peek<std::uint16_t>(radio_manager() + 0x10);
        return read_game_display_entries(table(), n).value_or(std::vector<StationDisplayEntry>{});
    }
};

TEST_F(DisplayTable, DropsIdsAndAddsEntriesWithTheLogosTheGameKnows) {
    const std::vector<StationDisplayEntry> game = entries();
    ASSERT_EQ(game.size(), 8u);
    // A logo whose texture the game knows: a game station's texture name.
    standin_game::ImageOptions options;
    const std::uint64_t known_logo = 0x5EED;
    // The image is given the texture's name hash, not the logo's own hash, because the name is
    // what the display entry is expected to carry.
    options.stations[7].logo_texture = texture_name_hash(known_logo);
    start_game(options);
    // Read after start_game, since the pointer and entries of the game before it do not describe
    // this image.
    const std::uint64_t old_table = table();
    const std::vector<StationDisplayEntry> before = entries();

    // One logo the game knows, one it does not know and no logo at all. The last two both end up
    // with texture 0.
    const std::vector<NewDisplayEntry> added = {
        {0xA1, 0x1A, known_logo}, {0xA2, 0x2A, std::uint64_t{0x0DD}}, {0xA3, 0x3A, std::nullopt}};
    // 0x12345 matches no entry and must simply be passed over, so 8 entries less 1 plus 3 make 10.
    ASSERT_TRUE(patch_display_table(radio_manager(), {before[1].id, 0x12345}, added));
    std::vector<StationDisplayEntry> expected = before;
    expected.erase(expected.begin() + 1);
    expected.push_back({0xA1, 0x1A, texture_name_hash(known_logo), 0});
    expected.push_back({0xA2, 0x2A, 0, 0});
    expected.push_back({0xA3, 0x3A, 0, 0});
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(peek<std::uint16_t>(radio_manager() + 0x10), 10);
    EXPECT_EQ(peek<std::uint16_t>(radio_manager() + 0x12), 10);
    EXPECT_NE(table(), old_table);
    // Entries are 24 bytes apart, so this reads slot 10, the one directly after the ten counted
    // entries.
    EXPECT_EQ(read_game_display_entries(table() + 10 * 24, 1)->front(), StationDisplayEntry{})
        << "a zero entry follows the last";
    EXPECT_EQ(read_game_display_entries(old_table, 8), before) << "the old table stays for the game's threads";
    EXPECT_EQ(standin_game::station_name(before[0].id), "Coast 104") << "the game reads the new table";

    // Dropping the three again gives the table of the start, in a new block.
    const std::uint64_t second = table();
    ASSERT_TRUE(patch_display_table(radio_manager(), {0xA1, 0xA2, 0xA3}, {}));
    EXPECT_NE(table(), second);
    // The entry dropped by the first call does not come back: 10 less the 3 added ones leaves 7.
    std::vector<StationDisplayEntry> without = before;
    without.erase(without.begin() + 1);
    EXPECT_EQ(entries(), without);
}

TEST_F(DisplayTable, AnUnchangedTableIsNotWritten) {
    const std::uint64_t old_table = table();
    ASSERT_TRUE(patch_display_table(radio_manager(), {0x777}, {}));
    EXPECT_EQ(table(), old_table) << "nothing to drop, nothing to add";

    ASSERT_TRUE(patch_display_table(radio_manager(), {}, {{0xA3, 0x3A, std::nullopt}}));
    const std::uint64_t second = table();
    // Without a new table here, the comparisons with second below would say nothing about a
    // repeated apply.
    ASSERT_NE(second, old_table);
    const std::vector<StationDisplayEntry> now = entries();
    // What a repeated apply does: its entries dropped and added again as they were.
    ASSERT_TRUE(patch_display_table(radio_manager(), {0xA3}, {{0xA3, 0x3A, std::nullopt}}));
    EXPECT_EQ(table(), second);
    EXPECT_EQ(entries(), now);
    // The same entry with a logo the game does not know is the same entry.
    ASSERT_TRUE(patch_display_table(radio_manager(), {0xA3}, {{0xA3, 0x3A, std::uint64_t{0x0DD}}}));
    EXPECT_EQ(table(), second);
}

TEST_F(DisplayTable, WithoutATableNothingIsWritten) {
    // The entry count stays at 8, so it is the zero pointer alone that has to stop the patch.
    poke<std::uint64_t>(radio_manager() + 0x8, 0);
    EXPECT_FALSE(patch_display_table(radio_manager(), {}, {{0xA1, 0x1A, std::nullopt}}));
    EXPECT_EQ(peek<std::uint64_t>(radio_manager() + 0x8), 0u);
    EXPECT_EQ(peek<std::uint16_t>(radio_manager() + 0x10), 8);
}

} // namespace
