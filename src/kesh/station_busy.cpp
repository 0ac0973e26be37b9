// Whether the game is busy with one of the plug-in's station objects, so that
// it must stay on the radio list.
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/station_block.h"

bool must_stay_on_radio(std::uint64_t manager, std::uint64_t station) {
    const auto tuned = read_game_u64(manager + manager_field::TUNED);
    if (tuned && *tuned == station) return true;
    const auto activity = read_game_u32(station + block_field::ACTIVITY);
    if (activity && static_cast<std::int32_t>(*activity) != -1) return true;
    return call_game_function<std::uint64_t>(game_function::CURRENT_TRACK, station + block_field::TRACK_CONTAINER) != 0;
}
