// What leads a game thread out of the game's memory after an unload, and the
// text readers that run into the text lookup while it is patched.
#include <atomic>
#include <thread>

#include "game_fixture.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::all_problems;
using testing::peek;
using testing::poke;
using testing::problems_with;

// The blocks built here are what the tests put into slots and jumps. They lie outside both the
// game's code and the module, so the unload check has to look at what their bytes do, not just at
// where they are.
class UnloadCheck : public testing::GameTest {
protected:
    // Code in memory the plug-in allocated: `bytes` at a new address.
    static std::uint64_t code_block(std::initializer_list<std::uint8_t> bytes) {
        // Each block has 64 bytes and the length is not checked. The longest use here is the jump,
        // with 6 bytes of code and 8 of address.
        const std::uint64_t at = platform::allocate(64, platform::Protection::read_write_execute);
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(at));
        return at;
    }
    static std::uint64_t jump_block(std::uint64_t target) {
        // An absolute jump through the eight bytes that follow it: the zero displacement counts
        // from the end of the six-byte instruction, so the target must be stored at +6. It changes
        // no general register, so arguments pass through.
        const std::uint64_t at = code_block({0xFF, 0x25, 0x00, 0x00, 0x00, 0x00});
        poke<std::uint64_t>(at + 6, target);
        return at;
    }
};

TEST_F(UnloadCheck, HookedSlotsLeadIntoTheModuleUntilTheyAreRestored) {
    const std::uint64_t b = tuned_block();
    // The code returns its first argument: mov rax, rcx and ret. It stays in memory after an
    // unload, so slot 0 must not appear among the findings.
    const std::uint64_t stub = code_block({0x48, 0x89, 0xC8, 0xC3});
    poke<std::uint64_t>(b + 0xA00, stub); // slot 0: the plug-in's stub in game memory
    const auto findings = check_unload();
    ASSERT_EQ(findings.size(), 3u) << all_problems();
    for (const auto& [finding, slot] : {std::pair{findings[0], "slot 7 "}, {findings[1], "slot 11 "}, {findings[2], "slot 25 "}}) {
        // Position 0 means that the finding begins with the slot, and the space after the number
        // keeps slot 7 from matching slot 70.
        EXPECT_EQ(finding.find(slot), 0u) << finding;
        EXPECT_NE(finding.find("(on the radio list) leads into the module "), std::string::npos) << finding;
    }
    EXPECT_EQ(problems_with("unload: slot").size(), 3u);

    testing::unhook_block(b);
    EXPECT_TRUE(check_unload().empty());
    // The game goes on with the restored slots.
    run_game_frame(480);
    // The three problems from the first check stay on record. Still three here means that neither
    // the second check nor a frame run on the restored slots added one.
    EXPECT_EQ(game_problems().size(), 3u) << all_problems();
}

// Hooking and unhooking leaves the other slots restored, so the slot 0 that each case writes is
// the one source of findings. The block is not on the radio list, and the check must cover it all
// the same.
TEST_F(UnloadCheck, JumpsInGameMemoryAreFollowed) {
    const std::uint64_t b = testing::make_block(0x1234);
    testing::hook_block(b);
    testing::unhook_block(b);
    // The function's own address serves as a place inside the module, so no plug-in code is
    // needed.
    const std::uint64_t into_module = reinterpret_cast<std::uint64_t>(&check_unload);
    struct Case {
        const char* name;
        std::uint64_t slot_0;
        const char* finding; // nullptr: none
    };
    // A two-byte jump with displacement -2, counted from its end, lands on its own start. A check
    // that simply followed jumps would never come out of it.
    const std::uint64_t self = code_block({0xEB, 0xFE});
    const Case cases[] = {
        {"a stub in game memory", code_block({0x48, 0x89, 0xC8, 0xC3}), nullptr},
        {"into the game's code", jump_block(game_base() + 0x61DA120), nullptr},
        {"a jump into the module", jump_block(into_module), "leads into the module"},
        {"two jumps into the module", jump_block(jump_block(into_module)), "leads into the module"},
        {"a jump to itself", self, "leads to a jump to itself"},
        {"nothing", 0, "leads to address 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the slot of the one before, so at most one finding is due at a
        // time.
        poke<std::uint64_t>(b + 0xA00, c.slot_0);
        const auto findings = check_unload();
        if (c.finding == nullptr) {
            EXPECT_TRUE(findings.empty()) << findings.front();
        } else {
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_NE(findings[0].find("slot 0 of the emitter table of station"), std::string::npos) << findings[0];
            EXPECT_NE(findings[0].find("(off the radio list)"), std::string::npos) << findings[0];
            EXPECT_NE(findings[0].find(c.finding), std::string::npos) << findings[0];
        }
    }
    // Memory that cannot be read is not the game's either.
    const std::uint64_t gone = platform::allocate(4096, platform::Protection::read_write_execute);
    // The address stays allocated but cannot be read. Protection works on whole pages, hence a
    // block of 4096 bytes. The check must test for readability before it looks for a jump there,
    // and report the address.
    platform::protect(gone, 4096, platform::Protection::none);
    poke<std::uint64_t>(b + 0xA00, gone);
    const auto findings = check_unload();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("which cannot be read"), std::string::npos) << findings[0];
}

TEST_F(UnloadCheck, ThePatchedTextLookupLeadsIntoTheModuleUntilItIsRestored) {
    EXPECT_TRUE(check_unload().empty());
    testing::patch_text_lookup(testing::PatchOrder::in_order);
    auto findings = check_unload();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("the text lookup's first 16 bytes lead into the module"), std::string::npos) << findings[0];
    testing::unpatch_text_lookup();
    EXPECT_TRUE(check_unload().empty());

    const std::uint8_t self[2] = {0xEB, 0xFE};
    // The same two bytes make a text reader wait at the lookup. Left behind after an unload they
    // would hold game threads for good, so the check reports them although they do not lead into
    // the module.
    platform::write_memory(function_address(TEXT_LOOKUP), self, 2);
    findings = check_unload();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("jumps to itself"), std::string::npos) << findings[0];
}

class TextReaders : public testing::GameTest {};

TEST_F(TextReaders, TheGamesNamesReadAsTheyAre) {
    read_game_texts();
    // One lookup for each of the game's stations. A station of the plug-in's that is playing would
    // add two more for what it shows, but none is tuned here.
    EXPECT_EQ(text_lookups_made(), default_game_stations().size());
    EXPECT_TRUE(game_problems().empty()) << all_problems();
    // A label the lookup answers with another text.
    const std::uint64_t table = peek<std::uint64_t>(radio_manager() + 0x8);
    // Entries are 24 bytes apart, so this copies the label at +4 of entry 0 over that of entry 3,
    // at byte 76. The lookup then answers with the first station's name, which differs from the
    // one in the options.
    poke<std::uint32_t>(table + 24 * 3 + 4, peek<std::uint32_t>(table + 4));
    read_game_texts();
    EXPECT_EQ(problems_with("reads \"Coast 104\" through the text lookup, not \"Late Jazz\"").size(), 1u) << all_problems();
}

// A reader accepts three states of the first bytes: the game's prologue, the jump to itself, or a
// whole jump to readable code. In order, each write leaves one of these. Out of order, some write
// leaves a mixture, which is reported once however many passes see it.
TEST_F(TextReaders, ALookupPatchedOutOfOrderIsSeenHalfWritten) {
    struct Case {
        const char* name;
        testing::PatchOrder order;
        bool torn;
    };
    const Case cases[] = {{"in order", testing::PatchOrder::in_order, false},
                          {"out of order", testing::PatchOrder::out_of_order, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remake({});
        // A game thread comes by after each write.
        testing::patch_text_lookup(c.order, [] { read_game_texts(); });
        // The patch is complete now, so this pass goes through the detour. A pass that met the
        // jump to itself returned before it made a lookup.
        read_game_texts();
        EXPECT_GT(testing::detour_calls(), 0u);
        EXPECT_EQ(problems_with("first bytes were seen half patched").size(), c.torn ? 1u : 0u) << all_problems();
        testing::unpatch_text_lookup();
        read_game_texts();
        // Counts problems of every kind, so the torn bytes must be the only one, and reading after
        // the restore must add none.
        EXPECT_EQ(game_problems().size(), c.torn ? 1u : 0u) << all_problems();
    }
}

TEST_F(TextReaders, GameThreadsReadTextsWhileTheLookupIsPatchedAgainAndAgain) {
    const std::uint64_t b = tuned_block();
    (void)b;
    GameThreads threads;
    threads.text_readers = 3;
    // With no pause between passes, three readers keep meeting the lookup in the middle of a
    // change.
    threads.text_pause_ms = 0;
    ASSERT_TRUE(start_game_threads(threads));
    for (int i = 0; i < 20; ++i) {
        testing::patch_text_lookup(testing::PatchOrder::in_order);
        // Gives the readers time to enter the detour before it is taken off again, which the
        // detour count below relies on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        testing::unpatch_text_lookup();
    }
    // Each pass counts its lookups at its end; under wine a pass can take a while.
    const std::uint64_t lookups = text_lookups_made();
    // The count to beat was taken after the last restore, so a rise shows that a reader finished a
    // pass since then and is not stuck at the jump. The wait ends at the first rise, or after 5000
    // sleeps of at least 1 ms.
    for (int i = 0; i < 5000 && text_lookups_made() == lookups; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(text_lookups_made(), lookups);
    stop_game_audio();
    EXPECT_GT(testing::detour_calls(), 0u);
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

} // namespace
} // namespace standin_game
