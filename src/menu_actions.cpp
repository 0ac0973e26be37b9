/*
 * Carries out what the player chooses in the menu. activate_row acts on the row of the selected
 * entry: it calls the worker or a settings edit at once, or switches state.screen to a naming, key
 * or browser screen. When a browser screen yields a path, use_browser_choice applies it to the
 * station named in that screen and returns to the list. Stations are passed between the two steps
 * by name, not by index.
 */
#include "menu_actions.h"

#include "config.h"
#include "kesh/tuning.h"
#include "menu_browser.h"
#include "menu_keys.h"
#include "now_playing.h"
#include "plugin/worker.h"

namespace {

// The selected entry's station; an empty name and a null station when the entry is no station.
struct RowStation {
    std::string name;
    StationRef station;
};

// The bounds check covers an empty list as well as a selection past its end. A shared station goes
// by its clone name, which the edits below then receive.
RowStation selected_station(const MenuState& state) {
    if (state.left_selection >= state.entries.size()) return {};
    const MenuEntryKind& kind = state.entries[state.left_selection].kind;
    if (const auto* own = kind.get_if<MenuEntryKind::OwnStation>()) return {own->configured_name, own->station};
    if (const auto* shared = kind.get_if<MenuEntryKind::SharedStation>())
        return {clone_station_name(*shared->station), shared->station};
    return {};
}

} // namespace

// Removing takes two steps: with was_armed false the row only sets remove_armed, and with it true
// the removal is done. The row's name and station are fetched first, as values of their own, so
// changes to state below do not affect them.
void activate_row(MenuState& state, const RowAction& action, bool was_armed, std::size_t station_count, bool share) {
    RowStation row = selected_station(state);
    if (action.is<RowAction::TuneIn>()) {
        if (row.station && tune_car_radio(row.station->id)) set_status(state, "Tuned in to " + row.name);
        else set_status(state, "Get in a car to tune in");
    } else if (action.is<RowAction::SkipSong>()) {
        if (row.station) skip_song(row.station, +1);
    } else if (action.is<RowAction::Rename>()) {
        // The second value names the station being renamed; it is none when a station is added.
        state.screen = MenuScreen::Naming{row.name, row.name};
    } else if (action.is<RowAction::Logo>()) {
        open_browser(state, true, MenuScreen::BrowseLogo{row.name, {}});
    } else if (const auto* folder = action.get_if<RowAction::Folder>()) {
        if (was_armed) remove_station_folder(row.name, folder->path);
        else state.remove_armed = true;
    } else if (action.is<RowAction::AddFolder>()) {
        open_browser(state, false, MenuScreen::BrowseAddFolder{row.name, {}});
    } else if (action.is<RowAction::RemoveStation>()) {
        if (was_armed) {
            remove_station(row.name);
            // The removed station's rows are gone, so the focus goes back to the left list.
            state.focus_right = false;
            set_status(state, row.name + " is removed, its music files are untouched");
        } else {
            state.remove_armed = true;
        }
    } else if (action.is<RowAction::AddStation>()) {
        // At exactly MAX_STATIONS the naming screen no longer opens.
        if (station_count < MAX_STATIONS) state.screen = MenuScreen::Naming{"", std::nullopt};
        else set_status(state, "The radio holds " + std::to_string(MAX_STATIONS) + " stations at most");
    } else if (action.is<RowAction::Share>()) {
        // `share` is the present value, so the opposite is written: true writes "no".
        set_setting("share", share ? "no" : "yes");
    } else if (const auto* key = action.get_if<RowAction::Key>()) {
        state.screen = MenuScreen::KeyBinding{key->setting};
    }
    // Volume: Left and Right change it; Enter does nothing.
}

// `screen` is read only before state.screen is replaced on the last line, and the name is copied
// out, so state's own screen can be passed in.
void use_browser_choice(MenuState& state, const MenuScreen& screen, const std::filesystem::path& path) {
    // Remembered whatever the choice was for; a path without a parent leaves the old folder.
    if (auto parent = parent_folder(path)) state.last_browsed = std::move(*parent);
    const std::string name = screen.station_name() ? *screen.station_name() : std::string();
    if (screen.is<MenuScreen::BrowseNewStation>()) {
        add_station(name, path);
        // A failed add still selects the last configured station: the edit reports its own failure.
        const std::size_t count = current_settings()->stations.size();
        // With three stations configured this selects index 2; the zero case keeps count - 1 from
        // wrapping round.
        state.left_selection = count == 0 ? 0 : count - 1;
        // The rebuild after this key would otherwise find the old selected
        // entry ("Add a station") again and select it instead.
        state.entries.clear();
        state.focus_right = false;
        set_status(state, name + " joins the radio once its songs are read");
    } else if (screen.is<MenuScreen::BrowseAddFolder>()) {
        // Held in a local while the loop walks its stations by reference.
        const auto settings = current_settings();
        bool known = false;
        for (const StationConfig& station : settings->stations) {
            if (station.name != name) continue;
            // Compared with same_folder, against this station's folders only: another station may
            // hold the same folder.
            for (const std::filesystem::path& folder : station.folders)
                if (same_folder(folder, path)) known = true;
        }
        if (known) set_status(state, "This folder is already in the station");
        else add_station_folder(name, path);
    } else if (screen.is<MenuScreen::BrowseLogo>()) {
        set_station_logo(name, path);
    }
    state.screen = MenuScreen::List{};
}
