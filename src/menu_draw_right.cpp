// The right panel of the list and key-binding screens (the selected entry
// with its rows) and of the naming screen (the name field).
#include <cmath>

#include "menu_layout.h"
#include "menu_logo.h"
#include "menu_text.h"

namespace {

constexpr float ROW_HEIGHT = 48.0f;
constexpr float ROWS_BOTTOM = 905.0f;

// The prompts take the place of the row's value while a key is awaited or a removal is armed. The
// key prompt goes to the row whose setting is being bound, selected or not; the removal prompt
// needs the selection, which draw_entry_panel grants only while the right side has the focus.
std::string shown_value(const MenuState& state, const MenuRow& row, bool selected) {
    if (const auto* binding = state.screen.get_if<MenuScreen::KeyBinding>()) {
        const auto* key = row.action.get_if<RowAction::Key>();
        if (key != nullptr && key->setting == binding->setting) return "Press a key";
    }
    if (state.remove_armed && selected) return "Press Enter again to remove";
    return row.value;
}

// The selected entry's head; where its rows start.
float draw_entry_head(const HostApi* host, const MenuLayout& l, MenuState& state, const MenuEntry& entry) {
    const ScreenMetrics& m = l.metrics;
    // Only stations have the large logo. Other entries show name and detail at the full width,
    // without the status, and their rows start higher.
    if (entry.kind.is<MenuEntryKind::OwnStation>() || entry.kind.is<MenuEntryKind::SharedStation>()) {
        draw_station_logo(host, m, state.logo_textures, entry.logo, {l.right_x, 203.0f, 190.0f, 190.0f}, "");
        // The text starts 216 units into the right column, past the logo's 190 and a gap of 26,
        // and the width below is cut by the same 216 so that it still ends at the column's edge.
        const float t = l.split + 242.0f;
        const float width = l.right_width - 216.0f;
        paint_text(host, m, fit_text(entry.name, width, 32.0f), t, 234.32f, 32.0f, menu_colour::TEXT, 0);
        paint_text(host, m, fit_text(entry.status, width, 22.0f), t, 285.72f, 22.0f, menu_colour::SECONDARY, 0);
        paint_text(host, m, fit_text(entry.detail, width, 22.0f), t, 321.72f, 22.0f, menu_colour::ACCENT, 0);
        // From here to ROWS_BOTTOM 486 units remain, enough for 10 rows; the other head's 303
        // leaves 602, enough for 12.
        return 419.0f;
    }
    paint_text(host, m, entry.name, l.right_x, 199.32f, 32.0f, menu_colour::TEXT, 0);
    paint_text(host, m, fit_text(entry.detail, l.right_width, 22.0f), l.right_x, 248.72f, 22.0f,
               menu_colour::SECONDARY, 0);
    return 303.0f;
}

void draw_entry_panel(const HostApi* host, const MenuLayout& l, MenuState& state) {
    // Without a selected entry there is no head and so no start for the rows, and nothing is
    // drawn.
    if (state.left_selection >= state.entries.size()) return;
    const ScreenMetrics& m = l.metrics;
    const float top = draw_entry_head(host, l, state, state.entries[state.left_selection]);
    const auto visible = static_cast<std::size_t>(std::floor((ROWS_BOTTOM - top) / ROW_HEIGHT));
    const std::size_t count = state.rows.size();
    // Both heads leave room for at least 10 rows, so `visible` meets scroll_to_show's need for 1
    // or more. A lower head has to keep that true.
    state.right_scroll = scroll_to_show(state.right_scroll, state.right_selection, count, visible);
    for (std::size_t i = 0; i < visible && state.right_scroll + i < count; ++i) {
        const std::size_t index = state.right_scroll + i;
        // The selection is remembered while the left side has the focus, but no row is marked
        // then.
        const bool selected = state.focus_right && index == state.right_selection;
        const MenuRow& row = state.rows[index];
        draw_row(host, m, l.right_x, top + ROW_HEIGHT * static_cast<float>(i), l.right_width, row.label,
                 shown_value(state, row, selected), selected);
    }
    if (count > visible) {
        // Bar units per row: 10 visible of 20 give 480 / 20 = 24, so the thumb is 240 high.
        const float v = ROW_HEIGHT * static_cast<float>(visible) / static_cast<float>(count);
        fill_rect(host, m,
                  {l.right_x + l.right_width + 8.0f, top + static_cast<float>(state.right_scroll) * v, 4.0f,
                   static_cast<float>(visible) * v},
                  menu_colour::SECONDARY);
    }
}

// An old name means a station is being renamed; without one the field asks for a new station's
// name.
void draw_naming_panel(const HostApi* host, const MenuLayout& l, const MenuScreen::Naming& naming) {
    const ScreenMetrics& m = l.metrics;
    paint_text(host, m, naming.old_name ? "New name" : "Name of the station", l.right_x, 199.32f, 32.0f,
               menu_colour::TEXT, 0);
    fill_rect(host, m, {l.right_x, 265.0f, l.right_width, 60.0f}, menu_colour::SELECTION);
    fill_rect(host, m, {l.right_x, 323.0f, l.right_width, 2.0f}, menu_colour::ACCENT);
    // The text is fitted before "_" is added, so the mark stays behind the last shown character
    // however long the name gets. The 60 units held back cover the inset of 16 on the left and
    // leave 44 for the mark and the right edge.
    paint_text(host, m, fit_text_tail(naming.text, l.right_width - 60.0f, 32.0f) + "_", l.split + 42.0f, 271.32f,
               32.0f, menu_colour::TEXT, 0);
}

} // namespace

// What is neither list, key binding nor naming goes to the browser panel, which draws nothing for
// a screen without a browser. Only that panel needs `now`, for its preview delay.
void draw_right_panel(const HostApi* host, const MenuLayout& l, MenuState& state, std::uint64_t now) {
    if (state.screen.is<MenuScreen::List>() || state.screen.is<MenuScreen::KeyBinding>())
        draw_entry_panel(host, l, state);
    else if (const auto* naming = state.screen.get_if<MenuScreen::Naming>())
        draw_naming_panel(host, l, *naming);
    else
        draw_browser_panel(host, l, state, now);
}
