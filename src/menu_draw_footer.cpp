// The footer: the key hints of the screen as pills and the status line.
#include "menu_layout.h"
#include "menu_text.h"

namespace {

constexpr float HINT_SIZE = 18.0f;
constexpr std::uint64_t NANOS_PER_SECOND = 1000000000;

} // namespace

// The order matters: naming and key binding return first, so what is left besides the list is a
// browse screen, and the hints below may take the list for granted.
std::vector<FooterHint> footer_hints(const MenuState& state) {
    if (state.screen.is<MenuScreen::Naming>()) return {{"Enter", "Save"}, {"Esc", "Cancel"}};
    if (state.screen.is<MenuScreen::KeyBinding>()) return {{"Esc", "Cancel"}};
    if (!state.screen.is<MenuScreen::List>()) return {{"Enter", "Open or use"}, {"Left", "Back"}};
    if (!state.focus_right) return {{"Up Down", "Choose"}, {"Enter", "Open"}, {"Esc", "Close"}};
    // The selection can lie past the rows, for instance when there are none, so it is checked
    // before the row is read.
    if (state.right_selection < state.rows.size() && state.rows[state.right_selection].action.is<RowAction::Volume>())
        return {{"Left Right", "Change"}, {"Esc", "Back to the list"}};
    return {{"Up Down", "Choose"}, {"Enter", "Change"}, {"Left", "Back to the list"}};
}

void draw_footer(const HostApi* host, const MenuLayout& l, MenuState& state, std::uint64_t now) {
    const ScreenMetrics& m = l.metrics;
    fill_rect(host, m, {l.panel_left, 931.0f, l.panel_width, 52.0f}, menu_colour::FOOTER);
    float x = l.panel_left + 26.0f;
    for (const FooterHint& hint : footer_hints(state)) {
        const float kw = measure_text(hint.key, HINT_SIZE);
        const float aw = measure_text(hint.action, HINT_SIZE);
        fill_rect(host, m, {x, 943.0f, kw + 18.0f, 28.0f}, menu_colour::HINT_PILL);
        paint_text(host, m, hint.key, x + (kw + 18.0f) / 2, 943.68f, HINT_SIZE, menu_colour::TEXT, 1);
        paint_text(host, m, hint.action, x + kw + 27.0f, 943.68f, HINT_SIZE, menu_colour::SECONDARY, 0);
        // Steps over the pill (key width + 18), the gap of 9 and the action, and leaves 28 units
        // before the next pill.
        x = x + kw + 18.0f + aw + 37.0f;
    }
    if (!state.status) return;
    // Stops at 0 instead of wrapping when the status was set after `now` was read.
    const std::uint64_t age = now - std::min(now, state.status->set_at);
    // Whole seconds count, so the status goes when its age reaches STATUS_SECONDS. Drawing is what
    // removes it, which is why the state is not const here.
    if (age / NANOS_PER_SECOND >= STATUS_SECONDS) {
        state.status.reset();
        return;
    }
    const float right = l.panel_right - 26.0f;
    // The status ends at the right margin and gets only the width the hints left over, as `x` now
    // stands behind the last of them.
    paint_text(host, m, fit_text(state.status->text, right - x, HINT_SIZE), right, 943.68f, HINT_SIZE,
               menu_colour::ACCENT, 2);
}
