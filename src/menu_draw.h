#pragma once
// Drawing the open menu through the host.
#include "config.h"
#include "host.h"
#include "menu_state.h"

// Draws the menu as the state says, with the frame's settings snapshot.
void draw_menu(MenuState& state, const Settings& settings);
// The same through another host binding (null: nothing is drawn).
void draw_menu_with(MenuState& state, const Settings& settings, const HostApi* host);
