#include "game_world.h"
#include "world.h"

namespace standin_game {

void stop_game_audio() {}

} // namespace standin_game
