/*
 * An empty menu frame: state and keys stay untouched, nothing is drawn.
 */
#include "menu.h"

void run_menu_frame(MenuState&, const KeyInput&) {}
