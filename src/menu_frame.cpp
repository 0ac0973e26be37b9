/*
 * Runs the menu for one frame. The menu key opens or closes it first; otherwise the pressed keys
 * go to the screen's handler one by one. Then the game's input is blocked, rows that are due are
 * rebuilt and the menu is drawn. One settings snapshot serves the whole frame, so a setting
 * changed by a key is not seen through it until a later frame.
 */
#include <algorithm>

#include "clean_name.h"
#include "config.h"
#include "menu.h"
#include "menu_draw.h"
#include "menu_keys.h"
#include "menu_rows.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t BLOCK_ALL_INPUT = 3;
constexpr std::uint64_t NANOS_PER_MS = 1000000;

// Counts the bytes that don't continue a UTF-8 character: "Zoë" has 4 bytes and counts as 3.
std::size_t character_count(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void block_game_input(const HostApi* host) {
    if (host != nullptr && host->blockGameInput != nullptr) host->blockGameInput(BLOCK_ALL_INPUT);
}

// After a close the key that closed the menu may still be down: the game
// must not see it, but a key pressed later must never be blocked.
void block_after_close(MenuState& state, const KeyInput& keys, const HostApi* host) {
    if (!state.closed_at) return;
    const std::uint64_t elapsed = platform::monotonic_nanos() - std::min(platform::monotonic_nanos(), *state.closed_at);
    // Releasing all keys or running out of time clears `closed_at` for good, so a key pressed
    // afterwards can't start the block again.
    if (!keys.held.empty() && elapsed < INPUT_BLOCK_AFTER_CLOSE_MS * NANOS_PER_MS) block_game_input(host);
    else state.closed_at.reset();
}

void handle_keys(MenuState& state, const KeyInput& keys, const Settings& settings) {
    // Typed text is taken only when the frame starts on the naming screen.
    if (auto* naming = state.screen.get_if<MenuScreen::Naming>()) {
        const std::size_t used = character_count(naming->text);
        // A name already at or over the limit gives 0; a plain subtraction would wrap to a huge
        // room.
        const std::size_t room = used >= MAX_NAME_CHARS ? 0 : MAX_NAME_CHARS - used;
        if (room > 0) push_clean_name(naming->text, typed_text(keys), room);
    }
    for (const std::uint32_t key : keys.pressed) {
        // The handler owns the screen and the state holds the list meanwhile, so a handler that
        // sets no screen returns to the list.
        MenuScreen screen = std::exchange(state.screen, MenuScreen::List{});
        handle_menu_key(state, std::move(screen), key, settings);
        // Rebuilt after each key, so the next key of the same frame acts on rows that match what
        // this one changed.
        build_rows(state);
    }
}

} // namespace

void run_menu_frame(MenuState& state, const KeyInput& keys) {
    run_menu_frame_with(state, keys, host_api());
}

void run_menu_frame_with(MenuState& state, const KeyInput& keys, const HostApi* host) {
    const std::shared_ptr<const Settings> settings = current_settings();
    const bool menu_key = std::find(keys.pressed.begin(), keys.pressed.end(), settings->menu_key) != keys.pressed.end();
    const bool can_draw = host != nullptr && host->drawRect != nullptr && host->drawText != nullptr;

    bool keys_handled = false;
    // The menu key closes only from the list. On the other screens it reaches handle_keys like the
    // rest, so it can be typed in a name or pressed for a binding.
    if (menu_key && can_draw && state.open && state.screen.is<MenuScreen::List>()) {
        state.open = false;
        state.closed_at = platform::monotonic_nanos();
        keys_handled = true;
    } else if (menu_key && can_draw && !state.open) {
        // Selections, scrolls, focus and status stay as they were when it was last open.
        state.open = true;
        state.screen = MenuScreen::List{};
        // Old rows may be out of date after a pause; the reset makes the check below rebuild them
        // in this same frame.
        state.rows_built_at.reset();
        keys_handled = true;
    }

    if (!state.open && !keys_handled) {
        block_after_close(state, keys, host);
        return;
    }
    // In the frame that opens the menu the other pressed keys are dropped.
    if (state.open && !keys_handled) handle_keys(state, keys, *settings);

    // Reached in the closing frame too, so the game does not see the key that closed the menu.
    block_game_input(host);
    if (!state.open) return;
    const std::uint64_t now = platform::monotonic_nanos();
    if (!state.rows_built_at || now - std::min(now, *state.rows_built_at) >= ROWS_REFRESH_MS * NANOS_PER_MS)
        build_rows(state);
    draw_menu_with(state, *settings, host);
}
