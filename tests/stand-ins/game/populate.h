#pragma once
// Fills a new image with the game's data and objects.
#include "world.h"

namespace standin_game {

// Data pages at their fixed offsets, the radio manager with the game's
// stations, the sound table, voice pools, text table and car. False when
// game memory could not be had.
bool populate_world(World& world);
// Writes the radio manager pointer as the faults want it.
void show_manager_pointer(World& world);

} // namespace standin_game
