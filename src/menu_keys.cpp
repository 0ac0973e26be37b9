/*
 * Stores the volume and status changes that keys cause and sends each key to the handler of its
 * screen. The screen arrives already taken out of the state and is moved on to that handler, which
 * decides what comes next.
 */
#include "menu_keys.h"

#include <algorithm>

#include "menu_format.h"
#include "platform/platform.h"

void set_status(MenuState& state, std::string text) {
    state.status = StatusMessage{std::move(text), platform::monotonic_nanos()};
}

void change_volume(const Settings& settings, float step) {
    // A step beyond a limit stops at the limit.
    const float volume = std::clamp(settings.volume + step, VOLUME_MIN_DB, VOLUME_MAX_DB);
    // Stored also at a limit, where the value does not change.
    set_setting("volume", decimal_text(volume));
}

void handle_menu_key(MenuState& state, MenuScreen screen, std::uint32_t key, const Settings& settings) {
    if (screen.is<MenuScreen::List>()) {
        // handle_list_key is given no screen, so the list goes back into the state before the
        // call.
        state.screen = std::move(screen);
        handle_list_key(state, key, settings);
    } else if (auto* naming = screen.get_if<MenuScreen::Naming>()) {
        handle_naming_key(state, std::move(*naming), key, settings);
    } else if (auto* binding = screen.get_if<MenuScreen::KeyBinding>()) {
        handle_binding_key(state, std::move(*binding), key, settings);
    } else {
        // The browse screens are passed on whole, because one handler serves them and has to tell
        // them apart.
        handle_browser_key(state, std::move(screen), key);
    }
}
