#include "menu_draw.h"

void draw_menu(MenuState&, const Settings&) {}
