/*
 * Handles keys on the two-column list: arrows move the selection or change the volume, Enter runs
 * a row's action or enters the right column, and Escape leaves the right column before it closes
 * the menu. The selected row's action is looked up ahead of the switch, and only while the right
 * column has focus; Left, Right and Enter all decide by it.
 */
#include "menu_actions.h"
#include "menu_keys.h"
#include "platform/platform.h"

namespace {

// Up and Down: one step within the column, never past either end.
std::size_t stepped(std::size_t selection, bool down, std::size_t count) {
    if (count == 0) return 0;
    // With 3 lines, Down on index 2 gives 3, which the next line cuts back to 2.
    const std::size_t moved = down ? selection + 1 : (selection == 0 ? 0 : selection - 1);
    return std::min(moved, count - 1);
}

void move_selection(MenuState& state, bool down) {
    if (state.focus_right) {
        state.right_selection = stepped(state.right_selection, down, state.rows.size());
        return;
    }
    state.left_selection = stepped(state.left_selection, down, state.entries.size());
    // Another entry's rows start from the top, also when the selection stayed.
    state.right_selection = 0;
    state.right_scroll = 0;
}

} // namespace

void handle_list_key(MenuState& state, std::uint32_t key, const Settings& settings) {
    // Arming lasts exactly one key: any key, an arrow included, disarms.
    const bool was_armed = state.remove_armed;
    state.remove_armed = false;
    std::optional<RowAction> action;
    if (state.focus_right && state.right_selection < state.rows.size())
        action = state.rows[state.right_selection].action;
    // The volume row takes Left and Right for itself, so focus leaves it by Escape, or by Left
    // from another row.
    const bool on_volume = action && action->is<RowAction::Volume>();

    switch (key) {
    case VK_UP:
    case VK_DOWN:
        move_selection(state, key == VK_DOWN);
        break;
    case VK_LEFT:
        if (on_volume) change_volume(settings, -1.0f);
        else state.focus_right = false;
        break;
    case VK_RIGHT:
        if (on_volume) change_volume(settings, +1.0f);
        else state.focus_right = !state.rows.empty();
        break;
    case VK_ENTER:
        if (action) {
            // The saved was_armed is passed, since state.remove_armed is already cleared by now.
            activate_row(state, *action, was_armed, settings.stations.size(), settings.share);
        } else if (state.left_selection < state.entries.size() &&
                   state.entries[state.left_selection].kind.is<MenuEntryKind::AddStation>()) {
            // This entry has no rows to move into, so Enter acts on it from the left column.
            activate_row(state, RowAction::AddStation{}, false, settings.stations.size(), settings.share);
        } else {
            state.focus_right = !state.rows.empty();
        }
        break;
    case VK_ESC:
        if (state.focus_right) {
            state.focus_right = false;
        } else {
            state.open = false;
            state.closed_at = platform::monotonic_nanos();
        }
        break;
    default:
        break;
    }
}
