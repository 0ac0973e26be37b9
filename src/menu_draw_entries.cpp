// The left column: eleven entries of 66 units with their logos, names and
// statuses, and a scroll bar when there are more.
#include "menu_layout.h"
#include "menu_logo.h"
#include "menu_text.h"

namespace {

// Eleven entries of 66 units take 726 of the column's 754.
constexpr std::size_t VISIBLE_ENTRIES = 11;
constexpr float ENTRIES_TOP = 177.0f;
constexpr float ENTRY_HEIGHT = 66.0f;

} // namespace

void draw_entries(const HostApi* host, const MenuLayout& l, MenuState& state) {
    const ScreenMetrics& m = l.metrics;
    const std::size_t count = state.entries.size();
    // The scroll is kept in the state and moves only when the selection would leave the window, so
    // the list stays put while the selection travels inside it.
    state.left_scroll = scroll_to_show(state.left_scroll, state.left_selection, count, VISIBLE_ENTRIES);
    // On another screen or with the focus on the right, the selected entry stays marked but in the
    // inactive colour and without the accent strip.
    const bool active = state.screen.is<MenuScreen::List>() && !state.focus_right;
    // Names start 94 units from the panel's edge, so this width ends them 12 units before the
    // split, clear of the scroll bar.
    const float text_width = l.split - l.panel_left - 106.0f;
    for (std::size_t i = 0; i < VISIBLE_ENTRIES && state.left_scroll + i < count; ++i) {
        const std::size_t index = state.left_scroll + i;
        const MenuEntry& entry = state.entries[index];
        const float y = ENTRIES_TOP + ENTRY_HEIGHT * static_cast<float>(i);
        // The entry's middle, from which the logo and both text lines are placed.
        const float c = y + ENTRY_HEIGHT / 2;
        if (index == state.left_selection) {
            const VirtualRect fill{l.panel_left, y, l.split - l.panel_left, ENTRY_HEIGHT};
            if (active) {
                fill_rect(host, m, fill, menu_colour::SELECTION);
                fill_rect(host, m, {l.panel_left, y, 6.0f, ENTRY_HEIGHT}, menu_colour::ACCENT);
            } else {
                fill_rect(host, m, fill, menu_colour::INACTIVE_SELECTION);
            }
        }
        draw_station_logo(host, m, state.logo_textures, entry.logo, {l.panel_left + 26.0f, c - 25.0f, 50.0f, 50.0f},
                          entry.kind.is<MenuEntryKind::AddStation>() ? "+" : "");
        // A name without a status is centred on its own; with one it moves up 13 units to make
        // room for the second line.
        const float name_y = entry.status.empty() ? c - 16.28f : c - 29.28f;
        paint_text(host, m, fit_text(entry.name, text_width, 22.0f), l.panel_left + 94.0f, name_y, 22.0f,
                   menu_colour::TEXT, 0);
        paint_text(host, m, fit_text(entry.status, text_width, 18.0f), l.panel_left + 94.0f, c + 0.68f, 18.0f,
                   menu_colour::SECONDARY, 0);
    }
    if (count > VISIBLE_ENTRIES) {
        // Units of the bar per entry: 22 entries give about 34.3 each, so the thumb takes 377,
        // half of the 754.
        const float u = 754.0f / static_cast<float>(count);
        fill_rect(host, m, {l.split - 5.0f, ENTRIES_TOP + static_cast<float>(state.left_scroll) * u, 4.0f, 11.0f * u},
                  menu_colour::SECONDARY);
    }
}
