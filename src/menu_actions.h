#pragma once
// What Enter on a row does, and what a choice in the folder browser does.
#include <cstddef>
#include <filesystem>

#include "menu_state.h"

// `was_armed`: a removal row was armed by the key before; `station_count`: the
// configured stations of the frame's snapshot, all of them; `share` its switch.
void activate_row(MenuState& state, const RowAction& action, bool was_armed, std::size_t station_count, bool share);
// `screen`: the browse screen the choice was made on; the empty path stands
// for the built-in logo.
void use_browser_choice(MenuState& state, const MenuScreen& screen, const std::filesystem::path& path);
