#include "populate.h"

#include "functions.h"
#include "game_memory.h"
#include "stubs.h"

namespace standin_game {

bool populate_world(World& world) {
    (void)world;
    return true;
}

} // namespace standin_game
