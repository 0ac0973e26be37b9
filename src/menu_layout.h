#pragma once
// The menu's layout in virtual units and its parts, drawn in order by
// draw_menu: panel and title, entries, the right panel of the screen, footer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host.h"
#include "menu_paint.h"
#include "menu_state.h"

inline constexpr std::uint64_t LOGO_PREVIEW_DELAY_MS = 200;

struct MenuLayout {
    ScreenMetrics metrics;
    float panel_left = 0;   // PL
    float panel_width = 0;  // PW
    float panel_right = 0;  // PR
    float split = 0;        // between the columns
    float right_x = 0;      // X0, where the right column's content starts
    float right_width = 0;  // RW
};
MenuLayout menu_layout(const ScreenMetrics& metrics);

// The first line shown of `count` with `visible` lines, moved only as far as
// needed to show `selection`.
std::size_t scroll_to_show(std::size_t scroll, std::size_t selection, std::size_t count, std::size_t visible);

struct FooterHint {
    std::string key;
    std::string action;
};
std::vector<FooterHint> footer_hints(const MenuState& state);

void draw_entries(const HostApi* host, const MenuLayout& layout, MenuState& state);
void draw_right_panel(const HostApi* host, const MenuLayout& layout, MenuState& state, std::uint64_t now);
// The folder browser's title, path, lines and the logo preview.
void draw_browser_panel(const HostApi* host, const MenuLayout& layout, MenuState& state, std::uint64_t now);
// Footer, hints and the status line; a status 4 seconds old is cleared.
void draw_footer(const HostApi* host, const MenuLayout& layout, MenuState& state, std::uint64_t now);
