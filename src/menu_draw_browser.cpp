// The right panel of the browse screens: the folder's lines around the
// cursor and, in logo mode, a preview of the image under it.
#include <cmath>

#include "menu_browser.h"
#include "menu_format.h"
#include "menu_layout.h"
#include "menu_logo.h"
#include "menu_text.h"
#include "plugin/worker.h"

namespace {

constexpr float ROW_HEIGHT = 48.0f;
constexpr float LINES_TOP = 303.0f;
constexpr std::uint64_t NANOS_PER_MS = 1000000;

struct Line {
    std::string label;
    std::string value;
};

// Folder and image lines are named by their path. UseThis leaves the switch because its text
// depends on the mode and, for a folder, on whether the worker's count is there yet; it is asked
// for again at each draw, so the number replaces "Counting songs" without a new listing.
Line line_of(const FolderBrowser& browser, const BrowserEntry& entry) {
    switch (entry.kind) {
    case BrowserEntryKind::Folder: return {format_path_name(entry.path), "Folder"};
    case BrowserEntryKind::Image: return {format_path_name(entry.path), ""};
    case BrowserEntryKind::UseThis: break;
    }
    if (browser.logo_mode) return {"Use the PalvoRadio logo", ""};
    const std::optional<std::uint64_t> songs =
        browser.folder ? scan_result_for(*browser.folder) : std::optional<std::uint64_t>();
    return {"Use this folder", songs ? song_count_text(*songs) : "Counting songs"};
}

} // namespace

void draw_browser_panel(const HostApi* host, const MenuLayout& l, MenuState& state, std::uint64_t now) {
    const FolderBrowser* browser = state.screen.browser();
    const std::string* station = state.screen.station_name();
    // Both are needed: the lines come from the browser and the title from the station name.
    if (browser == nullptr || station == nullptr) return;
    const ScreenMetrics& m = l.metrics;
    const std::string title =
        (state.screen.is<MenuScreen::BrowseLogo>() ? "Logo for " : "Folder for ") + *station;
    paint_text(host, m, fit_text(title, l.right_width, 32.0f), l.right_x, 199.32f, 32.0f, menu_colour::TEXT, 0);
    const std::string path = browser->folder ? path_display_text(*browser->folder) : "This PC";
    paint_text(host, m, fit_text_tail(path, l.right_width, 22.0f), l.right_x, 248.72f, 22.0f, menu_colour::SECONDARY,
               0);

    // Logo mode keeps 216 units free for the preview. That leaves 386 / 48, so 8 lines ending at
    // 687, above the image at 715; otherwise 602 / 48 gives 12 lines.
    const float reserve = browser->logo_mode ? 216.0f : 0.0f;
    const auto visible = static_cast<std::size_t>(std::floor((602.0f - reserve) / ROW_HEIGHT));
    const std::size_t count = browser->entries.size();
    const std::size_t half = visible / 2;
    // The window follows the cursor and no scroll is stored. With 12 visible of 40, cursor 20
    // starts it at 14; cursor 38 would start it at 32, but the cap at 28 keeps the last page full.
    const std::size_t around = browser->cursor > half ? browser->cursor - half : 0;
    const std::size_t first = std::min(around, count > visible ? count - visible : 0);
    for (std::size_t i = 0; i < visible && first + i < count; ++i) {
        const Line line = line_of(*browser, browser->entries[first + i]);
        draw_row(host, m, l.right_x, LINES_TOP + ROW_HEIGHT * static_cast<float>(i), l.right_width, line.label,
                 line.value, first + i == browser->cursor);
    }
    if (count > visible) {
        // The height one entry takes on the bar: 12 visible of 48 give 576 / 48 = 12 units, so the
        // thumb is 144 high and moves 12 per line.
        const float v = ROW_HEIGHT * static_cast<float>(visible) / static_cast<float>(count);
        fill_rect(host, m,
                  {l.right_x + l.right_width + 8.0f, LINES_TOP + static_cast<float>(first) * v, 4.0f,
                   static_cast<float>(visible) * v},
                  menu_colour::SECONDARY);
    }

    // The bounds check comes first, since an empty list still has cursor 0.
    if (browser->cursor >= count || browser->entries[browser->cursor].kind != BrowserEntryKind::Image) return;
    // The min keeps the unsigned difference at 0 should the cursor have moved after `now` was
    // read.
    const std::uint64_t still = now - std::min(now, browser->cursor_moved_at);
    // The texture is looked up only once the cursor has rested long enough, so running through a
    // long folder does not ask for each image on the way.
    if (still < LOGO_PREVIEW_DELAY_MS * NANOS_PER_MS) return;
    if (const auto texture = lookup_logo_texture(host, state.logo_textures, browser->entries[browser->cursor].path))
        draw_image_snapped(host, m, *texture, {l.right_x, 715.0f, 190.0f, 190.0f});
}
