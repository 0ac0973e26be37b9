/*
 * Edits a station's name by key and, on Enter, checks it and puts it to use. With an old name the
 * station is renamed; without one the folder browser opens to go on with the new station. The
 * screen arrives by value, so a refused name or an unhandled key must move it back into state to
 * keep the typed text.
 */
#include "clean_name.h"
#include "menu_browser.h"
#include "menu_keys.h"

namespace {

// The last character goes whole, however many bytes it has.
void remove_last_character(std::string& text) {
    if (text.empty()) return;
    // For a final "é", bytes C3 A9, the loop steps back over the continuation byte A9 and stops at
    // C3, so both are erased.
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.erase(end);
}

// Without an old name, as for a new station, every configured station is compared.
bool is_duplicate(const Settings& settings, const std::string& name, const std::optional<std::string>& old_name) {
    for (const StationConfig& station : settings.stations) {
        // A station may take its own name in other letter case.
        if (old_name && station.name == *old_name) continue;
        if (eq_ignore_case(station.name, name)) return true;
    }
    return false;
}

void use_name(MenuState& state, MenuScreen::Naming screen, const Settings& settings) {
    // The checks run on the cleaned name, so text that cleans down to nothing counts as empty.
    const std::string name = clean_name(screen.text);
    if (is_duplicate(settings, name, screen.old_name)) {
        set_status(state, "You already have a station with this name");
        state.screen = std::move(screen);
        return;
    }
    if (name.empty()) {
        set_status(state, "Type a name first");
        state.screen = std::move(screen);
        return;
    }
    if (!screen.old_name) {
        open_browser(state, false, MenuScreen::BrowseNewStation{name, {}});
        return;
    }
    if (name != *screen.old_name) rename_station(*screen.old_name, name);
    state.screen = MenuScreen::List{};
}

} // namespace

void handle_naming_key(MenuState& state, MenuScreen::Naming screen, std::uint32_t key, const Settings& settings) {
    switch (key) {
    case VK_BACKSPACE:
        remove_last_character(screen.text);
        state.screen = std::move(screen);
        break;
    case VK_ENTER:
        use_name(state, std::move(screen), settings);
        break;
    case VK_ESC:
        state.screen = MenuScreen::List{};
        break;
    default:
        state.screen = std::move(screen);
        break;
    }
}
