/*
 * Runs the menu one frame at a time and checks the rules of the frame itself: opening and closing,
 * blocking game input, taking typed text, rebuilding the entries and drawing. A test prepares the
 * shared state and host, passes pressed and held keys to frame(), then reads the state and the
 * recorded blocks back. advance() moves the clock on which the blocking and the rebuild depend.
 */
#include <gtest/gtest.h>

#include "draw_recorder.h"
#include "menu.h"
#include "menu_test_support.h"

using namespace menu_test;

namespace {

class MenuFrame : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        write_ini("[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n");
        publish_own({"Rock", "Jazz"});
    }
    // The hook's current frame spans several frame() calls, so the result grows with each blocking
    // frame until palvohook_reset() empties it.
    static std::vector<std::int64_t> blocks() {
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < palvohook_block_count(PALVOHOOK_CURRENT_FRAME); ++i)
            values.push_back(palvohook_block_value(PALVOHOOK_CURRENT_FRAME, i));
        return values;
    }
};

} // namespace

TEST_F(MenuFrame, TheMenuKeyOpensAndClosesAndNoOtherKeyOfThatFrameActs) {
    // Down and Enter stand on both sides of Home, so neither a key before it nor one after it may
    // act.
    frame({VK_DOWN, HOME, VK_ENTER});
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.left_selection, 0u);
    EXPECT_FALSE(state.focus_right);
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"Rock", "Jazz", "Add a station", "Settings"}));
    EXPECT_EQ(blocks(), std::vector<std::int64_t>{3});

    frame({VK_DOWN});
    EXPECT_EQ(state.left_selection, 1u);
    // Home twice in one frame counts once; a second toggle would open the menu again.
    frame({VK_DOWN, HOME, HOME});
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.left_selection, 1u); // the Down of the closing frame did nothing
    EXPECT_EQ(blocks().size(), 3u);      // one block each frame that reached the end

    // Opening again keeps the selection and focus.
    state.focus_right = true;
    open_menu();
    EXPECT_EQ(state.left_selection, 1u);
    EXPECT_TRUE(state.focus_right);
}

TEST_F(MenuFrame, TheMenuKeyIsAnOrdinaryKeyOffTheList) {
    struct Case {
        const char* what;
        MenuScreen screen;
        bool is_list_after;
    };
    std::vector<Case> cases;
    cases.push_back({"naming: types nothing, stays", MenuScreen::Naming{"ab", std::nullopt}, false});
    cases.push_back({"key binding: refused, as a taken key", MenuScreen::KeyBinding{"next"}, false});
    cases.push_back({"browser: does nothing", MenuScreen::BrowseAddFolder{"Rock", {}}, false});
    for (Case& c : cases) {
        open_menu();
        state.screen = c.screen;
        frame({HOME});
        EXPECT_TRUE(state.open) << c.what;
        EXPECT_EQ(state.screen.is<MenuScreen::List>(), c.is_list_after) << c.what;
        if (auto* naming = state.screen.get_if<MenuScreen::Naming>()) {
            EXPECT_EQ(naming->text, "ab");
        }
        // Back on the list Home closes again, which leaves the menu closed for the open_menu() of
        // the next case.
        state.screen = MenuScreen::List{};
        frame({HOME});
        ASSERT_FALSE(state.open) << c.what;
    }
    // Binding the menu key to its own key is allowed and stores it again.
    open_menu();
    state.screen = MenuScreen::KeyBinding{"menu"};
    frame({HOME});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_TRUE(state.open);
    EXPECT_NE(ini().find("menu = Home"), std::string::npos) << ini();
}

TEST_F(MenuFrame, WithoutDrawingTheMenuNeverOpensAndWithoutBlockingItStillWorks) {
    // The frame ends before it opens or blocks, so input is not blocked for a menu that cannot be
    // seen.
    host.drawText = nullptr;
    frame({HOME});
    EXPECT_FALSE(state.open);
    EXPECT_TRUE(blocks().empty());

    // A fresh copy of the host brings drawText back, so that blocking is the one function missing.
    host = *host_api();
    host.blockGameInput = nullptr;
    frame({HOME});
    EXPECT_TRUE(state.open);
    frame({VK_DOWN});
    EXPECT_EQ(state.left_selection, 1u);
    EXPECT_TRUE(blocks().empty());
}

TEST_F(MenuFrame, InputStaysBlockedAfterACloseWhileAKeyIsHeldForASecondAtMost) {
    struct Case {
        const char* what;
        std::uint64_t after_ms;
        std::vector<std::uint32_t> held;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"held right after", 0, {VK_ENTER}, true},
        {"held 999 ms after", 999, {VK_ENTER}, true},
        {"held 1000 ms after", 1000, {VK_ENTER}, false},
        {"released", 10, {}, false},
    };
    for (const Case& c : cases) {
        open_menu();
        frame({VK_ESC}, {VK_ESC});
        ASSERT_FALSE(state.open);
        // Drops the blocks of the opening and closing frames, so the count below is that of the
        // single frame after the close.
        palvohook_reset();
        advance(c.after_ms);
        frame({}, c.held);
        EXPECT_EQ(blocks().size(), c.blocked ? 1u : 0u) << c.what;
        // closed_at lasts as long as the blocking: with Enter held it is kept at 999 ms and
        // cleared at 1000 ms, and with no key held it is cleared at once.
        EXPECT_EQ(state.closed_at.has_value(), c.blocked) << c.what;
        // Once let go, a later key press reaches the game even within the second.
        if (!c.blocked) {
            palvohook_reset();
            // closed_at is gone by now, so in the released case a new Enter 10 ms after the close
            // is not blocked.
            frame({VK_ENTER}, {VK_ENTER});
            EXPECT_TRUE(blocks().empty()) << c.what;
        }
    }
}

TEST_F(MenuFrame, EscClosesInTheMiddleOfAFrameAndLaterKeysStillActOnTheList) {
    open_menu();
    // Unlike the menu key, Esc takes its turn among the keys, so the Down after it still moves the
    // selection from 0 to 1.
    frame({VK_ESC, VK_DOWN});
    EXPECT_FALSE(state.open);
    EXPECT_EQ(state.left_selection, 1u);
    EXPECT_EQ(blocks().size(), 2u); // the frame that closed blocks too
}

TEST_F(MenuFrame, TypedTextIsTakenOnlyWhenTheFrameStartsOnTheNamingScreenUpTo40Characters) {
    open_menu();
    state.left_selection = entry_index("Add a station");
    // 'A' of the same frame as the Enter that opens naming is not typed.
    frame({VK_ENTER, 'A'});
    ASSERT_TRUE(state.screen.is<MenuScreen::Naming>());
    EXPECT_EQ(state.screen.get_if<MenuScreen::Naming>()->text, "");

    struct Case {
        std::string before;
        std::vector<std::uint32_t> typed;
        std::string after;
    };
    const std::string x38(38, 'x');
    const std::string u39 = [] {
        std::string s;
        for (int i = 0; i < 39; ++i) s += "\xC3\xA9"; // é: two bytes, one character
        return s;
    }();
    // The limit counts characters, not bytes: 38 letters take A and B and drop C, while 39
    // two-byte letters, 78 bytes, still take A.
    const std::vector<Case> cases = {
        {"", {'A', 'B'}, "ab"},
        {x38, {'A', 'B', 'C'}, x38 + "ab"},
        {std::string(40, 'x'), {'A'}, std::string(40, 'x')},
        {u39, {'A', 'B'}, u39 + "a"},
        {"", {VK_ENTER}, ""}, // Enter types nothing: the empty name is refused
    };
    for (const Case& c : cases) {
        // Set before the frame, so that the frame starts on the naming screen and its characters
        // count.
        state.screen = MenuScreen::Naming{c.before, std::nullopt};
        frame(c.typed);
        ASSERT_TRUE(state.screen.is<MenuScreen::Naming>()) << c.after;
        EXPECT_EQ(state.screen.get_if<MenuScreen::Naming>()->text, c.after);
    }
    // Characters of the frame of the confirming Enter are added before it.
    state.screen = MenuScreen::Naming{"", std::nullopt};
    frame({'P', 'O', 'P', VK_ENTER});
    ASSERT_TRUE(state.screen.is<MenuScreen::BrowseNewStation>());
    EXPECT_EQ(*state.screen.station_name(), "pop");
}

TEST_F(MenuFrame, RebuildsEvery250MsWhileOpenAndNeverWhileClosed) {
    open_menu();
    const std::uint64_t built = *state.rows_built_at;
    write_ini("[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n\n[Pop]\nfolder = /p\n");
    advance(249);
    frame({});
    EXPECT_EQ(*state.rows_built_at, built);
    EXPECT_EQ(state.entries.size(), 4u);
    advance(1);
    frame({});
    EXPECT_EQ(state.entries.size(), 5u);
    frame({HOME});
    write_ini("[Rock]\nfolder = /r\n");
    advance(1000);
    // A rebuild would leave three entries, Rock and the two fixed ones; the old five show that
    // none ran.
    frame({});
    EXPECT_EQ(state.entries.size(), 5u);
}

TEST_F(MenuFrame, TheMenuIsDrawnThroughTheHostItWasGiven) {
    // Hides the fixture's host; the call below goes around frame() to pass this one in.
    const HostApi host = draw_recorder::recording_host();
    KeyInput keys;
    keys.pressed = {HOME};
    run_menu_frame_with(state, keys, &host);
    ASSERT_TRUE(state.open);
    EXPECT_FALSE(draw_recorder::of_kind(draw_recorder::Call::rect).empty());
    EXPECT_FALSE(draw_recorder::of_kind(draw_recorder::Call::label).empty());
}
