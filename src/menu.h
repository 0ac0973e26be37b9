#pragma once
// The in-game menu.
#include "keys.h"

struct MenuState {
    bool open = false;
};

void run_menu_frame(MenuState& state, const KeyInput& keys);
