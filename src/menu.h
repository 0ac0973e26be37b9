#pragma once
// The in-game menu: one frame of it per pass of the script main.
#include "host.h"
#include "keys.h"
#include "menu_state.h"

// Opens and closes the menu by its key, blocks the game's input while it is
// open (and, after a close, while a key is still held, for at most a second),
// hands the frame's keys to the current screen, keeps the entries and rows
// current and draws the menu.
void run_menu_frame(MenuState& state, const KeyInput& keys);
// The same with another host binding (null: no host).
void run_menu_frame_with(MenuState& state, const KeyInput& keys, const HostApi* host);
