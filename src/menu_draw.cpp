/*
 * Works out the menu's geometry and paints one frame of it in virtual units. The panel, title,
 * gradient bar and divider go down first, then the entries, the right panel and the footer on top
 * of them. The last two share one clock reading, so their delays are measured from the same
 * instant.
 */
#include "menu_draw.h"

#include <algorithm>

#include "menu_layout.h"
#include "platform/platform.h"

MenuLayout menu_layout(const ScreenMetrics& metrics) {
    MenuLayout l;
    l.metrics = metrics;
    // A virtual width of 1920 gives a panel of 1480 from 220 to 1700, the split at 812 and a right
    // column of 836 from 838.
    l.panel_width = std::min(metrics.virtual_width - 80.0f, 1480.0f);
    l.panel_left = round_half_away((metrics.virtual_width - l.panel_width) * 0.5f);
    l.panel_right = l.panel_left + l.panel_width;
    l.split = round_half_away(0.4f * l.panel_width + l.panel_left);
    l.right_x = l.split + 26.0f;
    l.right_width = l.panel_right - l.split - 52.0f;
    return l;
}

// Moves the scroll no further than needed: with 11 visible of 16, selection 15 and scroll 0 give
// 5. `visible` must be at least 1, or the lower bound passes the upper one in std::clamp.
std::size_t scroll_to_show(std::size_t scroll, std::size_t selection, std::size_t count, std::size_t visible) {
    const std::size_t lo = selection + 1 > visible ? selection + 1 - visible : 0;
    const std::size_t most = count > visible ? count - visible : 0;
    return std::min(std::clamp(scroll, lo, selection), most);
}

void draw_menu(MenuState& state, const Settings& settings) {
    draw_menu_with(state, settings, host_api());
}

void draw_menu_with(MenuState& state, const Settings&, const HostApi* host) {
    if (host == nullptr) return;
    const MenuLayout l = menu_layout(screen_metrics());
    const ScreenMetrics& m = l.metrics;
    fill_rect(host, m, {l.panel_left, 97.0f, l.panel_width, 834.0f}, menu_colour::PANEL);
    paint_text(host, m, "PalvoRadio", l.panel_left + 26.0f, 111.32f, 32.0f, menu_colour::TEXT, 0);
    draw_gradient_bar(host, m, {l.panel_left, 173.0f, l.panel_width, 4.0f}, menu_colour::GRADIENT);
    fill_rect(host, m, {l.split, 177.0f, 1.0f, 754.0f}, menu_colour::DIVIDER);
    draw_entries(host, l, state);
    const std::uint64_t now = platform::monotonic_nanos();
    draw_right_panel(host, l, state, now);
    draw_footer(host, l, state, now);
}
