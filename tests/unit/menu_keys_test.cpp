/*
 * Checks what keys do on the list, the naming screen and the key binding screen, and what they
 * write to the ini file. Most tests are tables: a case puts the shared state on a screen or row,
 * runs its keys through frame(), then compares the state, the status text and the whole ini text.
 * Comparing the whole text also shows that a change leaves the other lines as they were. State and
 * file live on from case to case, so the loops first put back what an earlier case may have
 * changed.
 */
#include <gtest/gtest.h>

#include "menu_test_support.h"

using namespace menu_test;

namespace {

// Rock has two folders, so that one can be removed while one stays. There are no settings, so a
// newly stored one shows up as a line in front.
const std::string TWO_STATIONS = "[Rock]\nfolder = /r\nfolder = /r2\n\n[Jazz]\nfolder = /j\n";

class MenuKeys : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        if (IsSkipped()) return;
        write_ini(TWO_STATIONS);
        publish_own({"Rock", "Jazz"});
        open_menu();
    }
    // Null on another screen. The pointer leads into state.screen, so fetch it again after a frame
    // or after setting the screen.
    const MenuScreen::Naming* naming() const { return state.screen.get_if<MenuScreen::Naming>(); }
};

} // namespace

TEST_F(MenuKeys, ListArrowsMoveWithinTheFocusedColumnAndResetTheRightOne) {
    struct Case {
        const char* what;
        std::size_t left;
        bool focus_right;
        std::size_t right;
        std::uint32_t key;
        std::size_t left_after;
        bool focus_after;
        std::size_t right_after;
    };
    // Entries: Rock, Jazz, Add a station, Settings. Rock's rows: Tune in, Skip,
    // Name, Logo, /r, /r2, Add a folder, Remove this station.
    const std::vector<Case> cases = {
        {"down on the left", 0, false, 3, VK_DOWN, 1, false, 0},
        {"up at the top still resets the rows", 0, false, 3, VK_UP, 0, false, 0},
        {"down at the last entry still resets", 3, false, 2, VK_DOWN, 3, false, 0},
        {"down in the rows", 0, true, 3, VK_DOWN, 0, true, 4},
        {"down at the last row", 0, true, 7, VK_DOWN, 0, true, 7},
        {"up at the first row", 0, true, 0, VK_UP, 0, true, 0},
        {"right moves to the rows", 0, false, 0, VK_RIGHT, 0, true, 0},
        {"right on Add a station, which has no rows", 2, false, 0, VK_RIGHT, 2, false, 0},
        {"left on the left column", 0, false, 0, VK_LEFT, 0, false, 0},
        {"left on a row that is not the volume", 0, true, 2, VK_LEFT, 0, false, 2},
        {"enter on the left column focuses the rows", 1, false, 0, VK_ENTER, 1, true, 0},
        {"esc with the rows focused", 0, true, 2, VK_ESC, 0, false, 2},
        {"a key no table names", 0, true, 2, 'Q', 0, true, 2},
    };
    for (const Case& c : cases) {
        // The rows on the right belong to the selected entry and are rebuilt after 250 ms. So the
        // entry is selected first, the clock moved and an empty frame run, and the row is set
        // last; otherwise a case could start with the rows of the case before.
        state.left_selection = c.left;
        state.focus_right = false;
        frame({});
        advance(250);
        frame({});
        state.focus_right = c.focus_right;
        state.right_selection = c.right;
        state.right_scroll = 1;
        // Down in the left column takes the entry from 0 to 1 and the row from 3 back to 0, since
        // row 3 was one of Rock's. With the rows focused, Down takes row 3 to 4 and the entry
        // stays. Rock has eight rows, so at 7 Down stops.
        frame({c.key});
        EXPECT_TRUE(state.open) << c.what;
        EXPECT_EQ(state.left_selection, c.left_after) << c.what;
        EXPECT_EQ(state.focus_right, c.focus_after) << c.what;
        EXPECT_EQ(state.right_selection, c.right_after) << c.what;
        EXPECT_TRUE(state.screen.is<MenuScreen::List>()) << c.what;
    }
    EXPECT_EQ(ini(), TWO_STATIONS);
}

TEST_F(MenuKeys, EnterOnAddAStationStartsNamingAtOnce) {
    state.left_selection = entry_index("Add a station");
    frame({VK_ENTER});
    ASSERT_NE(naming(), nullptr);
    EXPECT_EQ(naming()->text, "");
    // No old name means a new station; a rename carries the station's present name here.
    EXPECT_FALSE(naming()->old_name.has_value());
}

TEST_F(MenuKeys, VolumeStepsStoreTheSnapshotsVolumeMovedOnceWithinTheLimits) {
    struct Case {
        const char* volume;
        std::vector<std::uint32_t> keys;
        const char* stored;
    };
    // A step is 1 and the result is kept between -40 and 10: 9.5 plus 1 gives 10.5 and is stored
    // as 10.
    const std::vector<Case> cases = {
        {"0", {VK_RIGHT}, "1"},
        {"0", {VK_LEFT}, "-1"},
        {"2.5", {VK_RIGHT}, "3.5"},
        {"-4.5", {VK_LEFT}, "-5.5"},
        {"10", {VK_RIGHT}, "10"},
        {"9.5", {VK_RIGHT}, "10"},
        {"-40", {VK_LEFT}, "-40"},
        {"-0.5", {VK_RIGHT}, "0.5"},
        {"0.5", {VK_LEFT}, "-0.5"},
        {"-1", {VK_RIGHT}, "0"},
        // Both keys of one frame start from the snapshot: one step in all.
        {"3", {VK_RIGHT, VK_RIGHT}, "4"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("volume = ") + c.volume + "\n\n" + TWO_STATIONS;
        write_ini(text);
        select_row("Settings", "Volume");
        frame(c.keys);
        EXPECT_EQ(ini(), std::string("volume = ") + c.stored + "\n\n" + TWO_STATIONS) << c.volume;
        // Left on this row steps the volume; on the Name row it would move the focus back to the
        // left column.
        EXPECT_TRUE(state.focus_right) << c.volume;
    }
    // Enter on the volume row does nothing.
    write_ini(TWO_STATIONS);
    select_row("Settings", "Volume");
    // The file has no volume line now, so storing even an unchanged value would show as a new
    // line.
    frame({VK_ENTER});
    EXPECT_EQ(ini(), TWO_STATIONS);
}

TEST_F(MenuKeys, NamingChecksTheCleanedNameAgainstEveryStation) {
    struct Case {
        const char* what;
        std::optional<std::string> old_name;
        std::string typed;
        std::string status;                 // empty: accepted
        const char* ini_after = nullptr;    // null: unchanged
        // An accepted new name writes nothing yet and goes on to the folder browser, while a
        // rename is stored at once and returns to the list.
        bool browses = false;
    };
    // Cleaning strips the outer spaces and removes brackets, which enclose the section names in
    // the file: "[[]]" becomes empty and "Blues [live]" becomes "Blues live". The comparison
    // ignores case and leaves out the station being renamed, so Jazz may become JAZZ but not ROCK.
    const std::vector<Case> cases = {
        {"a duplicate of another station", std::nullopt, "rock", "You already have a station with this name"},
        {"another station's name in other case", std::string("Jazz"), "ROCK",
         "You already have a station with this name"},
        {"only spaces", std::nullopt, "   ", "Type a name first"},
        {"only brackets", std::string("Jazz"), "[[]]", "Type a name first"},
        {"a new name", std::nullopt, "  Pop  ", "", nullptr, true},
        {"the own name unchanged", std::string("Jazz"), "Jazz", ""},
        {"the own name in other case", std::string("Jazz"), "JAZZ", "",
         "[Rock]\nfolder = /r\nfolder = /r2\n\n[JAZZ]\nfolder = /j\n"},
        {"a new name for a station", std::string("Jazz"), "Blues [live]", "",
         "[Rock]\nfolder = /r\nfolder = /r2\n\n[Blues live]\nfolder = /j\n"},
    };
    for (const Case& c : cases) {
        write_ini(TWO_STATIONS);
        state.status.reset();
        state.screen = MenuScreen::Naming{c.typed, c.old_name};
        frame({VK_ENTER});
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_EQ(ini(), c.ini_after ? c.ini_after : TWO_STATIONS) << c.what;
        if (!c.status.empty()) {
            ASSERT_NE(naming(), nullptr) << c.what;
            // A refused name stays as typed, not as cleaned, so that it can be corrected.
            EXPECT_EQ(naming()->text, c.typed) << c.what;
        } else if (c.browses) {
            ASSERT_TRUE(state.screen.is<MenuScreen::BrowseNewStation>()) << c.what;
            EXPECT_EQ(*state.screen.station_name(), "Pop");
        } else {
            EXPECT_TRUE(state.screen.is<MenuScreen::List>()) << c.what;
        }
        state.screen = MenuScreen::List{};
    }
}

TEST_F(MenuKeys, NamingEditsTheTextAndEscDropsIt) {
    struct Case {
        std::string before;
        std::uint32_t key;
        std::string after;
    };
    // Backspace removes one whole code point, however many bytes it has. Taking a single byte from
    // an é would leave broken UTF-8 behind.
    const std::vector<Case> cases = {
        {"abc", VK_BACKSPACE, "ab"},
        {"", VK_BACKSPACE, ""},
        {"a\xC3\xA9", VK_BACKSPACE, "a"},                 // é, two bytes
        {"a\xE2\xBA\x80", VK_BACKSPACE, "a"},             // U+2E80, three bytes
        {"a\xF0\x9F\x8E\xB5", VK_BACKSPACE, "a"},         // U+1F3B5, four bytes
        {"ae\xCC\x81", VK_BACKSPACE, "ae"},               // a combining accent is a character of its own
        {"abc", VK_LEFT, "abc"},
    };
    for (const Case& c : cases) {
        state.screen = MenuScreen::Naming{c.before, std::nullopt};
        frame({c.key});
        ASSERT_NE(naming(), nullptr) << c.before;
        EXPECT_EQ(naming()->text, c.after) << c.before;
    }
    // Esc leaves just this screen: the rename of Rock to Pop is lost and the menu stays open.
    state.screen = MenuScreen::Naming{"Pop", std::string("Rock")};
    frame({VK_ESC});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_TRUE(state.open);
    EXPECT_EQ(ini(), TWO_STATIONS);
}

TEST_F(MenuKeys, KeyBindingRefusesTakenAndUnnamedKeys) {
    struct Case {
        const char* setting;
        std::uint32_t key;
        std::string status; // empty: stored
        // Must be set where status is empty, because it is joined to a std::string below, which a
        // null pointer does not allow.
        const char* line = nullptr;
    };
    // With no key lines in the file, the menu is on Home, back on Page Up and next on Page Down. A
    // setting's own key does not count as taken, so next may get Page Down again, which is then
    // written out.
    const std::vector<Case> cases = {
        {"next", PAGE_UP, "This key is already used here"},   // back's key
        {"back", HOME, "This key is already used here"},      // the menu's key
        {"next", VK_ENTER, "Use F1 to F12, Home, End, Insert, Delete, Pause or Page Up/Down"},
        {"next", VK_DOWN, "Use F1 to F12, Home, End, Insert, Delete, Pause or Page Up/Down"},
        {"next", 'A', "Use F1 to F12, Home, End, Insert, Delete, Pause or Page Up/Down"},
        {"next", PAGE_DOWN, "", "next = PageDown\n"},           // its own key again
        {"back", F5, "", "back = F5\n"},
        {"menu", END, "", "menu = End\n"},
    };
    for (const Case& c : cases) {
        write_ini(TWO_STATIONS);
        state.status.reset();
        state.screen = MenuScreen::KeyBinding{c.setting};
        frame({c.key});
        EXPECT_EQ(status(), c.status) << c.setting << " " << c.key;
        if (c.status.empty()) {
            EXPECT_TRUE(state.screen.is<MenuScreen::List>());
            EXPECT_EQ(ini(), c.line + TWO_STATIONS);
        } else {
            EXPECT_TRUE(state.screen.is<MenuScreen::KeyBinding>());
            EXPECT_EQ(ini(), TWO_STATIONS);
        }
        state.screen = MenuScreen::List{};
    }
    write_ini(TWO_STATIONS);
    state.screen = MenuScreen::KeyBinding{"next"};
    frame({VK_ESC});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_TRUE(state.open);
    EXPECT_EQ(ini(), TWO_STATIONS);
}

TEST_F(MenuKeys, ARemovalNeedsTwoEntersInARow) {
    struct Case {
        const char* what;
        const char* row;
        std::vector<std::vector<std::uint32_t>> frames;
        std::string ini_after;
        bool armed_after;
    };
    const std::string without_r2 = "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n";
    // The first Enter arms, the second removes, and another key in between disarms. After Enter,
    // Q, Enter the last Enter has only armed again, so the file is unchanged and remove_armed ends
    // true.
    const std::vector<Case> cases = {
        {"folder: Enter, Enter", "/r2", {{VK_ENTER}, {VK_ENTER}}, without_r2, false},
        {"folder: both in one frame", "/r2", {{VK_ENTER, VK_ENTER}}, without_r2, false},
        {"folder: Enter, Down, Up, Enter", "/r2", {{VK_ENTER}, {VK_DOWN}, {VK_UP}, {VK_ENTER}}, TWO_STATIONS, true},
        {"folder: Enter, a key of no effect, Enter", "/r2", {{VK_ENTER}, {'Q'}, {VK_ENTER}}, TWO_STATIONS, true},
        {"station: Enter once", "Remove this station", {{VK_ENTER}}, TWO_STATIONS, true},
        {"station: Enter, Enter", "Remove this station", {{VK_ENTER}, {VK_ENTER}}, "\n[Jazz]\nfolder = /j\n", false},
    };
    for (const Case& c : cases) {
        write_ini(TWO_STATIONS);
        state.status.reset();
        select_row("Rock", c.row);
        // Some cases end armed; if that carried over, the first Enter of the next case could
        // remove at once.
        state.remove_armed = false;
        for (const auto& keys : c.frames) frame(keys);
        // When Rock goes, the blank line before [Jazz] stays, so that expected text starts with a
        // line break.
        EXPECT_EQ(ini(), c.ini_after) << c.what;
        EXPECT_EQ(state.remove_armed, c.armed_after) << c.what;
    }
    // After the station went the left column has the focus and the selection
    // index stays, now on Jazz.
    EXPECT_EQ(status(), "Rock is removed, its music files are untouched");
    // These checks see what the last case left behind, so the station removal has to stay at the
    // end of the table.
    EXPECT_FALSE(state.focus_right);
    EXPECT_EQ(state.left_selection, 0u);
    EXPECT_EQ(state.entries[0].name, "Jazz");
}
