#pragma once
// Tuning the radio of the car the player sits in to one of the plug-in's
// stations (script thread: the host's native calls are made there).
#include <cstdint>

bool tune_car_radio(std::uint32_t station_id);
