// The whole menu as the host sees it: layout, scrolling, the screens' right
// panels, hints, the status line's time and the logo textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "draw_recorder.h"
#include "folders.h"
#include "hash.h"
#include "menu_draw.h"
#include "menu_layout.h"
#include "menu_text.h"
#include "platform/platform.h"
#include "text.h"

namespace {

using namespace draw_recorder;

// Times in these tests are in nanoseconds, so a millisecond is 1,000,000 of them. ORIGIN is the
// moment at which the test clock starts.
constexpr std::uint64_t MS = 1000000;
constexpr std::uint64_t ORIGIN = 1000000 * MS;

MenuEntry station_entry(const std::string& name, const std::string& status = "Artist - Title") {
    MenuEntry entry;
    entry.name = name;
    entry.status = status;
    entry.detail = "3 songs, 1 min";
    // There is no station behind the entry, so drawing has to manage with the texts given here.
    // The default status makes the name share its entry with a second line of text.
    entry.kind = MenuEntryKind::OwnStation{name, nullptr};
    return entry;
}

MenuEntry fixed_entry(MenuEntryKind kind, const std::string& name) {
    MenuEntry entry;
    // The status stays empty, so the name stands alone in its entry.
    entry.name = name;
    entry.detail = "For every station";
    entry.kind = std::move(kind);
    return entry;
}

std::vector<MenuRow> rows(std::size_t count) {
    std::vector<MenuRow> out;
    // The index is part of the label, so a test can tell from the drawn texts which part of a
    // scrolled list is visible.
    for (std::size_t i = 0; i < count; ++i) out.push_back({"Row " + std::to_string(i), "", RowAction::SkipSong{}});
    return out;
}

// Draws the menu into a recording host and reads the recorded calls back as data. A test changes
// state, calls draw and then looks calls up by colour or text. Positions are recorded as fractions
// of the client area and are turned back into the layout's virtual units before they are compared.
class MenuDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop is set before screen_metrics is called. metrics is a copy, so a test that
        // changes the client size has to take it again.
        platform::set_simulated_desktop({});
        // The clock reads the member now at each call, so a test moves time by assigning to it.
        // The lambda holds a pointer to the fixture, which is why TearDown must remove it.
        platform::set_monotonic_clock_for_tests([this] { return now; });
        host = recording_host();
        metrics = screen_metrics();
        state.open = true;
        // Tests select by position: 0 and 1 are stations, 2 adds a station and 3 is Settings.
        state.entries = {station_entry("Palvo Tones"), station_entry("Palvo Noise"),
                         fixed_entry(MenuEntryKind::AddStation{}, "Add a station"),
                         fixed_entry(MenuEntryKind::Settings{}, "Settings")};
        state.rows = rows(5);
    }
    void TearDown() override { platform::set_monotonic_clock_for_tests({}); }

    void draw() {
        // Cleared first, so the calls are those of the latest draw. The list of texture paths is
        // not cleared here and grows over several draws.
        record().calls.clear();
        draw_menu_with(state, Settings{}, &host);
    }
    // A call's position in virtual units.
    float vx(const Call& c) const { return c.x * metrics.width / metrics.scale; }
    // Undoes both steps of the drawing: the fraction becomes pixels, the pixels become units. With
    // a height of 1440 and a scale of 4/3, 0.5 is 720 pixels or 540 units.
    float vy(const Call& c) const { return c.y * metrics.height / metrics.scale; }
    float vw(const Call& c) const { return c.w * metrics.width / metrics.scale; }
    float vh(const Call& c) const { return c.h * metrics.height / metrics.scale; }
    // Worked out anew from metrics, so it follows a test that replaces them.
    MenuLayout layout() const { return menu_layout(metrics); }
    // How far a snapped edge may lie from its virtual place: float error at
    // scale 1, up to a pixel at another client size (a real desktop's).
    float unit() const { return metrics.scale == 1.0f ? 2e-3f : 1.01f / metrics.scale; }
    // The same for texts and sizes, which move by up to half a pixel or two edges.
    float near() const { return metrics.scale == 1.0f ? 1.0f : std::max(1.0f, 2.02f / metrics.scale); }

    std::vector<Call> rects_of(std::uint32_t colour) const {
        // The calls keep their drawing order, so an index into the result tells which of several
        // equal fills came first.
        std::vector<Call> out;
        for (const Call& c : record().calls)
            if (c.kind == Call::rect && c.colour == colour) out.push_back(c);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Call& c : record().calls)
            if (c.kind == Call::label) out.push_back(c.text);
        return out;
    }
    std::optional<Call> text_call(const std::string& text) const {
        // Gives the first match. For a text drawn twice, such as a selected station's name, that
        // is the one in the left column.
        for (const Call& c : record().calls)
            if (c.kind == Call::label && c.text == text) return c;
        return std::nullopt;
    }
    // Scroll bars are the secondary-text fills 4 units wide.
    std::vector<Call> scroll_bars() const {
        std::vector<Call> out;
        // A fill 4 units wide may be off by a fraction of a unit after its edges are snapped to
        // pixels, so any width within 1 of it counts.
        for (const Call& c : rects_of(menu_colour::SECONDARY))
            if (std::abs(vw(c) - 4) < 1) out.push_back(c);
        return out;
    }

    std::uint64_t now = ORIGIN;
    HostApi host;
    ScreenMetrics metrics;
    MenuState state;
};

TEST_F(MenuDrawTest, PanelTitleStripDividerAndFooterByClientSize) {
    struct Case {
        int width, height;
        float panel_left, split, panel_right;
    };
    // The panel is 1480 units wide and centred: 1920 leaves 220 on either side, and 3440x1440,
    // which is 2580 units wide, leaves 550. 1280x1024 is 1350 units wide, so there the panel
    // shrinks to 1270 to keep 40 on either side. The split lies at two fifths of the panel.
    // 300x800 is expected to give the same panel as 1920x1080.
    for (const Case& c : {Case{1920, 1080, 220, 812, 1700}, Case{2560, 1440, 220, 812, 1700},
                          Case{1280, 1024, 40, 548, 1310}, Case{3440, 1440, 550, 1142, 2030}, Case{300, 800, 220, 812, 1700}}) {
        platform::SimulatedDesktop desktop;
        desktop.client = {c.width, c.height};
        platform::set_simulated_desktop(desktop);
        // The size is read back, because on a real desktop setting the simulated one has no effect
        // and the numbers below would not apply.
        if (platform::client_size(platform::foreground_window().window)->width != c.width)
            GTEST_SKIP() << "the client size can be set on the simulated desktop only";
        metrics = screen_metrics();
        draw();
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::vector<Call>& calls = record().calls;
        // The 51 calls checked by position and at least one more. This has to be fatal, since
        // fixed indexes are read below.
        ASSERT_GE(calls.size(), 52u) << what;
        // Panel, title, 48 strips, divider: the first 51 calls.
        const Call& panel = calls[0];
        EXPECT_EQ(panel.colour, menu_colour::PANEL) << what;
        // Edges are snapped to whole pixels. At a scale of 1024/1080 the left edge 40 is 37.93
        // pixels and becomes 38.
        EXPECT_NEAR(panel.x * metrics.width, std::round(c.panel_left * metrics.scale), 1e-3) << what;
        EXPECT_NEAR(panel.y * metrics.height, std::round(97 * metrics.scale), 1e-3) << what;
        // The right edge is compared rather than the width, because the two edges are rounded
        // separately: 1310 units at that scale are 1242.07 pixels and become 1242.
        EXPECT_NEAR((panel.x + panel.w) * metrics.width, std::round(c.panel_right * metrics.scale), 1e-3) << what;
        EXPECT_NEAR((panel.y + panel.h) * metrics.height, std::round(931 * metrics.scale), 1e-3) << what;
        EXPECT_EQ(calls[1].text, "PalvoRadio") << what;
        EXPECT_NEAR(calls[1].x * metrics.width, std::round((c.panel_left + 26) * metrics.scale), 1e-3) << what;
        EXPECT_NEAR(calls[1].y * metrics.height, std::round(111.32f * metrics.scale), 1e-3) << what;
        // A text size is a fraction of the client height, not of the width: 32/1080 at scale 1.
        EXPECT_FLOAT_EQ(calls[1].size, 32 * metrics.scale / metrics.height) << what;
        EXPECT_EQ(calls[2].colour, menu_colour::GRADIENT[0]) << what;
        // The strips take indexes 2 to 49, so the divider is call 50.
        const Call& divider = calls[50];
        EXPECT_EQ(divider.colour, menu_colour::DIVIDER) << what;
        EXPECT_NEAR(divider.x * metrics.width, std::round(c.split * metrics.scale), 1e-3) << what;
        EXPECT_NEAR(divider.y * metrics.height, std::round(177 * metrics.scale), 1e-3) << what;
        // Found by colour, since the number of calls before it depends on the entries and rows. It
        // begins where the panel ends, at 931, and is 52 units high.
        const std::vector<Call> footer = rects_of(menu_colour::FOOTER);
        ASSERT_EQ(footer.size(), 1u) << what;
        EXPECT_NEAR(footer[0].x * metrics.width, std::round(c.panel_left * metrics.scale), 1e-3) << what;
        EXPECT_NEAR(footer[0].y * metrics.height, std::round(931 * metrics.scale), 1e-3) << what;
        EXPECT_NEAR((footer[0].y + footer[0].h) * metrics.height, std::round(983 * metrics.scale), 1e-3) << what;
    }
    // TearDown resets the clock but not the desktop.
    platform::set_simulated_desktop({});
}

TEST_F(MenuDrawTest, ElevenEntriesFitTwelveScroll) {
    state.entries.clear();
    // The list runs from 177 to 931, which is 754 units. At 66 units an entry, 11 fit whole and a
    // twelfth does not.
    for (int i = 0; i < 11; ++i) state.entries.push_back(station_entry("Station " + std::to_string(i)));
    draw();
    EXPECT_TRUE(scroll_bars().empty()) << "no bar with 11 entries";
    EXPECT_TRUE(text_call("Station 10").has_value());

    state.entries.push_back(station_entry("Station 11"));
    draw();
    ASSERT_EQ(scroll_bars().size(), 1u);
    const Call bar = scroll_bars()[0];
    EXPECT_NEAR(vx(bar), layout().split - 5, unit());
    EXPECT_NEAR(vy(bar), 177, unit());
    // The bar's share of the height is the visible share of the entries: 754 * 11 / 12 is about
    // 691 units.
    EXPECT_NEAR(vh(bar), 11 * 754.0f / 12, near());
    EXPECT_FALSE(text_call("Station 11").has_value()) << "the twelfth is below the eleventh";

    state.left_selection = 11;
    // Drawing itself updates left_scroll, so the value can be checked only after a draw.
    draw();
    // The smallest scroll that shows entry 11 with 11 places is 11 - 11 + 1 = 1.
    EXPECT_EQ(state.left_scroll, 1u);
    EXPECT_FALSE(text_call("Station 0").has_value());
    const auto last = text_call("Station 11");
    ASSERT_TRUE(last.has_value());
    // The last place starts at 177 + 660 = 837 and its middle is at 870. A name with a status
    // starts 29.28 above the middle, at 840.72.
    EXPECT_NEAR(vy(*last), 177 + 66 * 10 + 33 - 29.28f, near()) << "in the last place, with its status";
    // Back up: the list keeps its scroll until the selection leaves the top.
    state.left_selection = 1;
    draw();
    EXPECT_EQ(state.left_scroll, 1u);
    state.left_selection = 0;
    draw();
    EXPECT_EQ(state.left_scroll, 0u);
}

TEST_F(MenuDrawTest, EntrySelectionFillsAndTexts) {
    // Without a status the name is the only line of its entry, so it starts 16.28 above the middle
    // instead of 29.28.
    state.entries[1].status.clear();
    state.left_selection = 1;
    draw();
    const std::vector<Call> active = rects_of(menu_colour::SELECTION);
    // Only the focused column has a fill in the active colour, so a second one would mean that the
    // right column is shown as focused too.
    ASSERT_EQ(active.size(), 1u);
    EXPECT_NEAR(vy(active[0]), 177 + 66, unit());
    EXPECT_NEAR(vw(active[0]), layout().split - layout().panel_left, unit());
    EXPECT_EQ(rects_of(menu_colour::INACTIVE_SELECTION).size(), 0u);
    const auto name = text_call("Palvo Noise");
    ASSERT_TRUE(name.has_value());
    EXPECT_NEAR(vy(*name), 177 + 66 + 33 - 16.28f, near()) << "a name without status is centred";
    const auto first = text_call("Palvo Tones");
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(vy(*first), 177 + 33 - 29.28f, near());
    // The 94 units are the margin of 26, the logo of 50 and a gap of 18.
    EXPECT_NEAR(vx(*first), layout().panel_left + 94, near());

    state.focus_right = true;
    draw();
    // The left selection stays visible while the right column has the focus, but in the other
    // colour.
    EXPECT_EQ(rects_of(menu_colour::INACTIVE_SELECTION).size(), 1u) << "the left column is inactive";
}

TEST_F(MenuDrawTest, RowsScrollOnlyAsFarAsTheSelectionNeeds) {
    state.rows = rows(30);
    state.focus_right = true;
    state.right_selection = 29;
    draw();
    // Row 29 becomes the last of ten visible rows: 29 - 10 + 1 = 20.
    EXPECT_EQ(state.right_scroll, 20u) << "ten rows below a station";
    EXPECT_TRUE(text_call("Row 29").has_value());
    EXPECT_FALSE(text_call("Row 19").has_value());
    ASSERT_EQ(scroll_bars().size(), 1u);
    // The track is as high as ten rows, 480 units, and is shared by 30 rows, which makes 16 units
    // a row. The bar is then 160 high and starts at 419 + 320 = 739.
    const float v = 48.0f * 10 / 30;
    EXPECT_NEAR(vy(scroll_bars()[0]), 419 + 20 * v, near());
    EXPECT_NEAR(vh(scroll_bars()[0]), 10 * v, near());
    EXPECT_NEAR(vx(scroll_bars()[0]), layout().right_x + layout().right_width + 8, unit());

    // Row 20 is the first visible one, so selecting it scrolls nothing. Row 19 lies just above and
    // moves the list by one.
    state.right_selection = 20;
    draw();
    EXPECT_EQ(state.right_scroll, 20u);
    state.right_selection = 19;
    draw();
    EXPECT_EQ(state.right_scroll, 19u);

    // Below "Settings" the rows start higher: twelve fit.
    state.left_selection = 3;
    // The scroll is still 19 from before. With twelve places that would leave an empty one after
    // row 29, so it has to come back to 30 - 12 = 18.
    state.right_selection = 29;
    draw();
    EXPECT_EQ(state.right_scroll, 18u);
    const auto row = text_call("Row 18");
    ASSERT_TRUE(row.has_value());
    EXPECT_NEAR(vy(*row), 303 + 24 - 16.28f, near());
}

TEST_F(MenuDrawTest, RightPanelOfAStationAndOfAFixedEntry) {
    draw();
    const auto name = text_call("Palvo Tones");
    // Copied, so the loop below works on this draw whatever is recorded later.
    const std::vector<Call> calls = record().calls;
    // The station's big name is the second "Palvo Tones", at size 32.
    std::vector<Call> names;
    for (const Call& c : calls)
        if (c.kind == Call::label && c.text == "Palvo Tones") names.push_back(c);
    ASSERT_EQ(names.size(), 2u);
    // The big name starts 242 units right of the split, which leaves room for the station's logo
    // of 190 units before it.
    EXPECT_NEAR(vx(names[1]), layout().split + 242, near());
    EXPECT_NEAR(vy(names[1]), 234.32f, near());
    const auto detail = text_call("3 songs, 1 min");
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->colour, menu_colour::ACCENT);
    EXPECT_NEAR(vy(*detail), 321.72f, near());
    const auto row = text_call("Row 0");
    ASSERT_TRUE(row.has_value());
    // A row is 48 units high and its text starts 16.28 above the middle: 419 + 24 - 16.28 =
    // 426.72.
    EXPECT_NEAR(vy(*row), 419 + 24 - 16.28f, near());

    state.left_selection = 2;
    draw();
    std::vector<Call> heads;
    for (const Call& c : record().calls)
        if (c.kind == Call::label && c.text == "Add a station") heads.push_back(c);
    ASSERT_EQ(heads.size(), 2u);
    // A fixed entry has no big logo in the right panel, so its heading starts at the left edge. It
    // also sits higher than a station's name.
    EXPECT_NEAR(vx(heads[1]), layout().right_x, near());
    EXPECT_NEAR(vy(heads[1]), 199.32f, near());
    const auto fixed_detail = text_call("For every station");
    ASSERT_TRUE(fixed_detail.has_value());
    // The same kind of line has the accent colour below a station and the secondary colour here.
    EXPECT_EQ(fixed_detail->colour, menu_colour::SECONDARY);

    state.left_selection = 9; // no such entry: no right panel
    draw();
    EXPECT_FALSE(text_call("Row 0").has_value());
}

TEST_F(MenuDrawTest, ShownValuesWhileBindingAKeyAndWhileRemovalIsArmed) {
    state.left_selection = 3;
    state.rows = {{"Volume", "+0 dB", RowAction::Volume{}},
                  {"Next song", "PageDown", RowAction::Key{"next"}},
                  {"This menu", "Home", RowAction::Key{"menu"}}};
    // The prompt goes to the row whose key setting has the screen's name. So menu replaces Home,
    // while PageDown on the row for next stays.
    state.screen = MenuScreen::KeyBinding{"menu"};
    draw();
    EXPECT_TRUE(text_call("Press a key").has_value());
    EXPECT_TRUE(text_call("PageDown").has_value());
    EXPECT_FALSE(text_call("Home").has_value());

    state.screen = MenuScreen::List{};
    state.left_selection = 0;
    state.rows = {{"Tune in", "", RowAction::TuneIn{}}, {"Remove this station", "", RowAction::RemoveStation{}}};
    state.focus_right = true;
    state.right_selection = 1;
    // The prompt depends on this flag. Once it is cleared below, the same selected row no longer
    // shows it.
    state.remove_armed = true;
    draw();
    const auto armed = text_call("Press Enter again to remove");
    ASSERT_TRUE(armed.has_value());
    // The second row, one row height below the first: 419 + 48 + 24 - 16.28 = 474.72.
    EXPECT_NEAR(vy(*armed), 419 + 48 + 24 - 16.28f, near()) << "on the selected row";
    state.remove_armed = false;
    draw();
    EXPECT_FALSE(text_call("Press Enter again to remove").has_value());
}

TEST_F(MenuDrawTest, NamingShowsTheEndOfALongName) {
    // Too wide for the field, so it is cut at the front. The end stays visible because that is
    // where typing goes on.
    state.screen = MenuScreen::Naming{std::string(40, 'W'), std::nullopt};
    draw();
    EXPECT_TRUE(text_call("Name of the station").has_value());
    std::optional<Call> field;
    // How many letters fit depends on the measured widths, so the field is found by the underscore
    // at its end rather than by its full text.
    for (const Call& c : record().calls)
        if (c.kind == Call::label && c.text.ends_with("_")) field = c;
    ASSERT_TRUE(field.has_value());
    EXPECT_TRUE(field->text.starts_with("...W")) << field->text;
    // The underscore is taken off before measuring: the limit of 60 units less than the panel's
    // width holds for the dots and the name without it.
    EXPECT_LE(measure_text(field->text.substr(0, field->text.size() - 1), 32), layout().right_width - 60);
    EXPECT_NEAR(vx(*field), layout().split + 42, near());

    // An old name means that a station is being renamed, which changes the title. std::nullopt
    // above stood for a new station.
    state.screen = MenuScreen::Naming{"Jazz", std::string("Old")};
    draw();
    EXPECT_TRUE(text_call("New name").has_value());
    EXPECT_TRUE(text_call("Jazz_").has_value());
    EXPECT_EQ(rects_of(menu_colour::ACCENT).size(), 1u) << "the field's line; no bar in the inactive left column";
}

TEST_F(MenuDrawTest, StatusLastsUnderFourSeconds) {
    state.status = StatusMessage{"Station added", ORIGIN};
    // Still within the 4 seconds, which count from the time stored in the status.
    now = ORIGIN + 3900 * MS;
    draw();
    const auto shown = text_call("Station added");
    ASSERT_TRUE(shown.has_value());
    // Alignment 2 is right-aligned, so x is the end of the text, 26 units inside the panel's right
    // edge.
    EXPECT_EQ(shown->alignment, 2);
    EXPECT_EQ(shown->colour, menu_colour::ACCENT);
    EXPECT_NEAR(vx(*shown), layout().panel_right - 26, near());
    EXPECT_NEAR(vy(*shown), 943.68f, near());
    ASSERT_TRUE(state.status.has_value());

    // Exactly 4 seconds already count as over. The draw that finds the status too old also removes
    // it from the state.
    now = ORIGIN + 4000 * MS;
    draw();
    EXPECT_FALSE(text_call("Station added").has_value());
    EXPECT_FALSE(state.status.has_value()) << "cleared once 4 seconds have passed";
}

TEST_F(MenuDrawTest, AStatusTooLongForTheFooterIsCutBeforeTheHints) {
    state.status = StatusMessage{std::string(200, 'x'), ORIGIN};
    draw();
    std::optional<Call> status;
    // The station's detail has the same colour, so the loop keeps the last match: the status is
    // drawn after it.
    for (const Call& c : record().calls)
        if (c.kind == Call::label && c.colour == menu_colour::ACCENT) status = c;
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->text.ends_with("...")) << status->text;
    // x after the hints: the last action text starts kw + 27 into its hint, which ends kw + 18 + aw + 37 in.
    const auto close = text_call("Close");
    ASSERT_TRUE(close.has_value());
    // Counted from the start of the action text, the hint ends after the text's width and 55 - 27
    // = 28 more units.
    const float hints_end = vx(*close) + measure_text("Close", 18) + 28;
    // The status ends 26 units inside the right edge, so this is the space left between there and
    // the hints, with 1 unit for rounding.
    EXPECT_LE(measure_text(status->text, 18), layout().panel_right - 26 - hints_end + 1.0f);
}

TEST_F(MenuDrawTest, HintsByScreenAndFocus) {
    struct Case {
        const char* what;
        MenuScreen screen;
        bool focus_right;
        std::size_t right_selection;
        std::vector<std::string> texts; // key, action, key, action...
    };
    // The hints depend on the kind of the selected row, so there is one row of either sort. Index
    // 5 below points past both and must give the hints of an ordinary row.
    state.rows = {{"Volume", "+0 dB", RowAction::Volume{}}, {"Share", "Yes", RowAction::Share{}}};
    // The screen decides first, then the focused column, then the row. On a volume row Left and
    // Right change the value, so the way back is shown as Esc; on other rows it is Left.
    const Case cases[] = {
        {"list", MenuScreen::List{}, false, 0, {"Up Down", "Choose", "Enter", "Open", "Esc", "Close"}},
        {"volume row", MenuScreen::List{}, true, 0, {"Left Right", "Change", "Esc", "Back to the list"}},
        {"other row", MenuScreen::List{}, true, 1, {"Up Down", "Choose", "Enter", "Change", "Left", "Back to the list"}},
        {"no row there", MenuScreen::List{}, true, 5, {"Up Down", "Choose", "Enter", "Change", "Left", "Back to the list"}},
        {"naming", MenuScreen::Naming{}, false, 0, {"Enter", "Save", "Esc", "Cancel"}},
        {"binding", MenuScreen::KeyBinding{"next"}, true, 0, {"Esc", "Cancel"}},
        {"folder browser", MenuScreen::BrowseAddFolder{}, false, 0, {"Enter", "Open or use", "Left", "Back"}},
        {"new station browser", MenuScreen::BrowseNewStation{}, false, 0, {"Enter", "Open or use", "Left", "Back"}},
        {"logo browser", MenuScreen::BrowseLogo{}, false, 0, {"Enter", "Open or use", "Left", "Back"}},
    };
    for (const Case& c : cases) {
        state.screen = c.screen;
        state.focus_right = c.focus_right;
        state.right_selection = c.right_selection;
        draw();
        const std::vector<std::string> all = texts();
        // Fatal, because the comparison below steps back from the end by this many texts.
        ASSERT_GE(all.size(), c.texts.size()) << c.what;
        // The hints are the last texts drawn, so the tail of the list is compared and the texts of
        // the panels do not matter.
        EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(c.texts.size()), all.end()), c.texts)
            << c.what;
    }
}

TEST_F(MenuDrawTest, HintPillsFollowOneAnother) {
    draw();
    std::vector<Call> pills = rects_of(menu_colour::HINT_PILL);
    ASSERT_EQ(pills.size(), 3u);
    // The first pill starts at the margin of 26, and x then moves on by one whole hint at a time.
    float x = layout().panel_left + 26;
    for (const auto& [key, action, pill] : {std::tuple{"Up Down", "Choose", pills[0]}, std::tuple{"Enter", "Open", pills[1]},
                                            std::tuple{"Esc", "Close", pills[2]}}) {
        const float kw = measure_text(key, 18);
        EXPECT_NEAR(vx(pill), x, near()) << key;
        EXPECT_NEAR(vw(pill), kw + 18, near()) << key;
        EXPECT_NEAR(vy(pill), 943, near()) << key;
        EXPECT_NEAR(vh(pill), 28, near()) << key;
        const auto key_text = text_call(key);
        ASSERT_TRUE(key_text.has_value());
        EXPECT_EQ(key_text->alignment, 1);
        EXPECT_NEAR(vx(*key_text), x + (kw + 18) / 2, near()) << key;
        const auto action_text = text_call(action);
        ASSERT_TRUE(action_text.has_value());
        EXPECT_NEAR(vx(*action_text), x + kw + 27, near()) << action;
        // With a key 60 wide and an action 50 wide the pill is 78 wide, the action starts at 87,
        // and the next pill starts at 60 + 18 + 50 + 37 = 165.
        x += kw + 18 + measure_text(action, 18) + 37;
    }
}

TEST_F(MenuDrawTest, LogoTexturesAreCreatedOncePerPath) {
    // Starts with a zero digit, so the path checked below also shows that the file name keeps all
    // 16 digits.
    const std::uint64_t hash = 0x0123456789abcdefull;
    const std::uint64_t broken = 0xfedcba9876543210ull;
    state.entries[0].logo = hash;
    state.entries[1].logo = broken;
    // Makes the recorder refuse this texture. The path has to match the one the drawing builds, so
    // it is put together from the same helpers.
    record().failing.insert(path_to_utf8(logos_dir() / (hex16(broken) + ".png")));
    for (int frame = 0; frame < 5; ++frame) draw();
    // Trying the failed path again in every frame would make 6 calls over the five draws instead
    // of 2.
    ASSERT_EQ(record().texture_paths.size(), 2u) << "one call per path, the failed one too";
    EXPECT_EQ(record().texture_paths[0], path_to_utf8(logos_dir() / "0123456789abcdef.png"));
    // The logo in the left column and the big one of the selected station.
    const std::vector<Call> images = of_kind(Call::image);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(vw(images[0]), 50, near());
    EXPECT_NEAR(vw(images[1]), 190, near());
    EXPECT_NEAR(vx(images[1]), layout().right_x, near());
    EXPECT_NEAR(vy(images[1]), 203, near());
    // The broken logo and the two fixed entries show placeholders, "+" for adding.
    EXPECT_EQ(rects_of(menu_colour::LOGO_PLACEHOLDER).size(), 3u);
    const auto plus = text_call("+");
    ASSERT_TRUE(plus.has_value());
    EXPECT_EQ(plus->alignment, 1);
    EXPECT_NEAR(vx(*plus), layout().panel_left + 26 + 25, near());
    // The third entry has its middle at 177 + 132 + 33 = 342, and the sign starts 23.68 above it.
    // Across, it is centred on the 50-unit logo that begins at the margin.
    EXPECT_NEAR(vy(*plus), 177 + 2 * 66 + 33 - 23.68f, near());
}

// A browser over `folders` subfolders and `images` images of one folder.
FolderBrowser browser_of(std::size_t folders, std::size_t images, bool logo_mode, std::size_t cursor) {
    // Filled by hand, so the folder need not exist on disk.
    FolderBrowser browser;
    browser.folder = std::filesystem::path("music");
    browser.logo_mode = logo_mode;
    browser.entries.push_back({BrowserEntryKind::UseThis, {}});
    for (std::size_t i = 0; i < folders; ++i)
        browser.entries.push_back({BrowserEntryKind::Folder, std::filesystem::path("music") / ("Folder " + std::to_string(i))});
    for (std::size_t i = 0; i < images; ++i)
        browser.entries.push_back({BrowserEntryKind::Image, std::filesystem::path("music") / ("cover" + std::to_string(i) + ".png")});
    browser.cursor = cursor;
    browser.cursor_moved_at = ORIGIN;
    return browser;
}

TEST_F(MenuDrawTest, FolderBrowserKeepsTheCursorNearTheMiddle) {
    struct Case {
        std::size_t cursor;
        std::string first_shown;
    };
    // 1 use line + 19 folders, 12 visible.
    for (const Case& c : {Case{0, "Use this folder"}, Case{6, "Use this folder"}, Case{7, "Folder 0"}, Case{15, "Folder 7"},
                          Case{19, "Folder 7"}}) {
        state.screen = MenuScreen::BrowseAddFolder{"Palvo Tones", browser_of(19, 0, false, c.cursor)};
        draw();
        std::vector<Call> rows;
        // Keeps only the names of the browser's lines: the left column, the titles above and the
        // footer below fall outside these limits.
        for (const Call& call : record().calls)
            if (call.kind == Call::label && call.alignment == 0 && call.colour == menu_colour::TEXT && vy(call) > 300 &&
                vx(call) > layout().split &&
                vy(call) < 900)
                rows.push_back(call);
        ASSERT_EQ(rows.size(), 12u) << "cursor " << c.cursor;
        EXPECT_EQ(rows[0].text, c.first_shown) << "cursor " << c.cursor;
        EXPECT_NEAR(vy(rows[0]), 303 + 24 - 16.28f, near());
        const std::vector<Call> selected = rects_of(menu_colour::SELECTION);
        ASSERT_EQ(selected.size(), 1u) << "cursor " << c.cursor;
        // The expected first line worked out separately: no scroll up to cursor 6, then cursor -
        // 6, and at most 8.
        const std::size_t first = c.cursor < 6 ? 0 : std::min<std::size_t>(c.cursor - 6, 8);
        EXPECT_NEAR(vy(selected[0]), 303 + 48.0f * static_cast<float>(c.cursor - first), near()) << "cursor " << c.cursor;
        ASSERT_EQ(scroll_bars().size(), 1u);
        // The track is 576 units for 20 lines, 28.8 a line, so at first = 8 the bar starts at 303
        // + 230.4.
        EXPECT_NEAR(vy(scroll_bars()[0]), 303 + static_cast<float>(first) * 48 * 12 / 20, near());
    }
    EXPECT_TRUE(text_call("Folder for Palvo Tones").has_value());
    EXPECT_TRUE(text_call("music").has_value()) << "the path under the title";
    EXPECT_TRUE(text_call("Counting songs").has_value() || !text_call("Use this folder").has_value());
    const auto folder = text_call("Folder 8");
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(text_call("Folder").has_value()) << "a folder line's value";
}

TEST_F(MenuDrawTest, UseLineValueAndTheDriveList) {
    // Three lines in all, fewer than the twelve places, so no scroll bar is expected.
    state.screen = MenuScreen::BrowseNewStation{"Jazz", browser_of(2, 0, false, 0)};
    draw();
    EXPECT_TRUE(text_call("Use this folder").has_value());
    EXPECT_TRUE(text_call("Counting songs").has_value()) << "no count for this folder yet";
    EXPECT_TRUE(scroll_bars().empty());

    // No folder is set, which is what marks the drive list. The heading This PC then takes the
    // place of the path.
    FolderBrowser drives;
    drives.entries = {{BrowserEntryKind::Folder, std::filesystem::path("C:\\")}};
    state.screen = MenuScreen::BrowseNewStation{"Jazz", drives};
    draw();
    EXPECT_TRUE(text_call("This PC").has_value());
    EXPECT_TRUE(text_call("Folder for Jazz").has_value());
}

TEST_F(MenuDrawTest, LogoBrowserShowsEightLinesAndAPreviewOnceTheCursorRests) {
    state.screen = MenuScreen::BrowseLogo{"Palvo Tones", browser_of(3, 10, true, 5)}; // cursor on cover1.png
    now = ORIGIN + 199 * MS;
    draw();
    EXPECT_TRUE(text_call("Logo for Palvo Tones").has_value());
    EXPECT_TRUE(of_kind(Call::image).empty()) << "199 ms after the cursor moved";
    // The texture is not even requested yet, so moving quickly past images loads none of them.
    EXPECT_TRUE(record().texture_paths.empty());
    std::size_t lines = 0;
    // The lines are counted by their separators, 1 unit high. The divider between the columns has
    // the same colour but is far taller.
    for (const Call& call : record().calls)
        if (call.kind == Call::rect && call.colour == menu_colour::DIVIDER && std::abs(vh(call) - 1) < 0.5f) ++lines;
    EXPECT_EQ(lines, 8u) << "216 units kept for the preview";
    EXPECT_TRUE(text_call("cover1.png").has_value());

    // Exactly 200 ms is enough for the preview.
    now = ORIGIN + 200 * MS;
    draw();
    const std::vector<Call> images = of_kind(Call::image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_NEAR(vx(images[0]), layout().right_x, near());
    // The preview area is the lowest 216 units of the panel: 931 - 216 = 715.
    EXPECT_NEAR(vy(images[0]), 715, near());
    EXPECT_NEAR(vw(images[0]), 190, near());
    ASSERT_EQ(record().texture_paths.size(), 1u);
    EXPECT_EQ(record().texture_paths[0], path_to_utf8(std::filesystem::path("music") / "cover1.png"));

    // The texture already exists, yet the preview disappears until the cursor has rested again.
    state.screen.browser()->cursor_moved_at = now; // the cursor moved again
    draw();
    EXPECT_TRUE(of_kind(Call::image).empty());

    state.screen.browser()->cursor = 1; // a folder line: nothing to preview
    // The rest time is made to be over again, so the missing image is due to the kind of line and
    // not to the time.
    state.screen.browser()->cursor_moved_at = ORIGIN;
    draw();
    EXPECT_TRUE(of_kind(Call::image).empty());
    state.screen.browser()->cursor = 0;
    draw();
    EXPECT_TRUE(text_call("Use the PalvoRadio logo").has_value());
    // Neither the folder line nor the use line has asked for another texture.
    EXPECT_EQ(record().texture_paths.size(), 1u);
}

} // namespace
