/*
 * Turns the key pressed on the binding screen into a stored setting. Escape cancels; a key that
 * another setting holds, or that has no name, is refused with a status, and the screen goes back
 * into state to wait for another key.
 */
#include "keys.h"
#include "menu_keys.h"

namespace {

// A setting's own present key is no clash: with next on F9, F9 passes for "next" but is refused
// for "back".
bool key_taken(const Settings& settings, const std::string& setting, std::uint32_t key) {
    return (key == settings.next_key && setting != "next") || (key == settings.back_key && setting != "back") ||
           (key == settings.menu_key && setting != "menu");
}

} // namespace

void handle_binding_key(MenuState& state, MenuScreen::KeyBinding screen, std::uint32_t key, const Settings& settings) {
    if (key == VK_ESC) {
        state.screen = MenuScreen::List{};
        return;
    }
    if (key_taken(settings, screen.setting, key)) {
        set_status(state, "This key is already used here");
        state.screen = std::move(screen);
        return;
    }
    const auto name = key_name(key);
    if (!name) {
        set_status(state, "Use F1 to F12, Home, End, Insert, Delete, Pause or Page Up/Down");
        state.screen = std::move(screen);
        return;
    }
    set_setting(screen.setting, std::string(*name));
    state.screen = MenuScreen::List{};
}
