/*
 * Drives the menu with simulated Enter presses and checks what a row leaves behind: another
 * screen, a changed ini text or a newer stations generation. The fixture writes two stations to
 * the ini, publishes both with three one-minute songs and opens the menu before a test body runs.
 * A test then picks a row with select_row, sends the key with frame, and reads the shared state
 * and the ini. The selection has to come first, because Enter acts on the row selected at that
 * moment.
 */
#include <gtest/gtest.h>

#include "clock.h"
#include "menu_actions.h"
#include "now_playing.h"
#include "menu_test_support.h"

using namespace menu_test;

namespace {

const std::string BASE = "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n";

class MenuActions : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // A skip raised in the base SetUp ends just that function, so it is checked here before
        // the ini is written and the stations are published.
        if (IsSkipped()) return;
        write_ini(BASE);
        publish_own({"Rock", "Jazz"}, {48000 * 60, 48000 * 60, 48000 * 60});
        open_menu();
    }
};

} // namespace

TEST_F(MenuActions, EnterOnARowOpensItsScreenOrMakesItsEdit) {
    struct Case {
        const char* what;
        std::string entry;
        std::string row;
        std::function<void(const MenuState&)> check;
        // A case that names no ini_after also checks that Enter wrote nothing to the file.
        std::string ini_after = BASE;
    };
    std::vector<Case> cases;
    cases.push_back({"Name: the current name to edit", "Jazz", "Name", [](const MenuState& s) {
                         const auto* naming = s.screen.get_if<MenuScreen::Naming>();
                         ASSERT_NE(naming, nullptr);
                         EXPECT_EQ(naming->text, "Jazz");
                         EXPECT_EQ(naming->old_name, std::optional<std::string>("Jazz"));
                     }});
    cases.push_back({"Logo: the browser in logo mode", "Jazz", "Logo", [](const MenuState& s) {
                         ASSERT_TRUE(s.screen.is<MenuScreen::BrowseLogo>());
                         EXPECT_EQ(*s.screen.station_name(), "Jazz");
                         EXPECT_TRUE(s.screen.browser()->logo_mode);
                     }});
    cases.push_back({"Add a folder: the browser in folder mode", "Rock", "Add a folder", [](const MenuState& s) {
                         ASSERT_TRUE(s.screen.is<MenuScreen::BrowseAddFolder>());
                         EXPECT_EQ(*s.screen.station_name(), "Rock");
                         EXPECT_FALSE(s.screen.browser()->logo_mode);
                     }});
    cases.push_back({"Next song: waits for a key", "Settings", "Next song", [](const MenuState& s) {
                         ASSERT_TRUE(s.screen.is<MenuScreen::KeyBinding>());
                         EXPECT_EQ(s.screen.get_if<MenuScreen::KeyBinding>()->setting, "next");
                     }});
    cases.push_back({"This menu: waits for a key", "Settings", "This menu", [](const MenuState& s) {
                         EXPECT_EQ(s.screen.get_if<MenuScreen::KeyBinding>()->setting, "menu");
                     }});
    cases.push_back({"Share: switched off", "Settings", "Share my stations in co-op",
                     [](const MenuState& s) { EXPECT_TRUE(s.screen.is<MenuScreen::List>()); }, "share = no\n" + BASE});
    for (const Case& c : cases) {
        // File and screen are put back for each case, since the one before has left the list or
        // changed the ini.
        write_ini(BASE);
        state.screen = MenuScreen::List{};
        select_row(c.entry, c.row);
        frame({VK_ENTER});
        c.check(state);
        EXPECT_EQ(ini(), c.ini_after) << c.what;
    }
    // Share toggles on each Enter.
    select_row("Settings", "Share my stations in co-op");
    // The last case above left share = no in the file, and nothing has rewritten it since.
    EXPECT_EQ(state.rows[state.right_selection].value, "No");
    frame({VK_ENTER});
    EXPECT_EQ(ini(), "share = yes\n" + BASE);
    EXPECT_EQ(state.rows[state.right_selection].value, "Yes");
}

TEST_F(MenuActions, SkipThisSongMovesTheStationOnAndSetsNoStatus) {
    select_row("Rock", "Skip this song");
    const StationRef rock = state.entries[0].kind.get_if<MenuEntryKind::OwnStation>()->station;
    const std::uint32_t generation = STATIONS_GENERATION.load();
    // The clock is placed 30 s into a song of a minute, where going back
    // would start the same song again.
    std::optional<std::uint64_t> song_before;
    {
        std::lock_guard guard(rock->lock);
        const std::uint64_t now = SampleClock::now();
        const std::uint64_t into = position_at(rock->state.timetable.timeline, now) % (48000 * 60);
        // Moves now to 30 s into the minute: with into at 12 s the offset grows by 18 s, with 45 s
        // it shrinks by 15 s, hence the signed casts.
        rock->state.timetable.timeline.offset += static_cast<std::int64_t>(48000 * 30) - static_cast<std::int64_t>(into);
        rock->state.timetable.timeline.offset_before = rock->state.timetable.timeline.offset;
        // now_playing is cleared before and after the lookup, so that neither this lookup nor the
        // one after the key starts from an earlier answer.
        rock->state.now_playing.reset();
        // 5 s from now is 35 s into the same song, so without a skip the two lookups would agree.
        song_before = song_now_playing(rock->state, SampleClock::now() + 48000 * 5);
        rock->state.now_playing.reset();
    }
    ASSERT_TRUE(song_before);
    frame({VK_ENTER});
    EXPECT_GT(STATIONS_GENERATION.load(), generation);
    std::lock_guard guard(rock->lock);
    // The switch comes a moment after the key; 5 s on, the next song plays.
    EXPECT_NE(song_now_playing(rock->state, SampleClock::now() + 48000 * 5), song_before);
    EXPECT_FALSE(state.status.has_value());
    EXPECT_EQ(ini(), BASE);
}
