#include "kesh/unload.h"

void take_stations_off_radio() {}
