#pragma once
// Operations on the game's objects shared by several game functions, the
// frame loop and the set-up of a new image.
#include <cstdint>
#include <string>

#include "platform/abi.h"
#include "world.h"

namespace standin_game {

// The station whose object, emitter, stream or track container this is
// (none when the game never constructed a station there). Takes the world
// lock itself; the record lives as long as the world.
StationRecord* station_at(World& w, std::uint64_t object);
StationRecord* station_of_emitter(World& w, std::uint64_t emitter);
StationRecord* station_of_stream(World& w, std::uint64_t stream);
StationRecord* station_of_container(World& w, std::uint64_t container);
StationRecord& register_station(World& w, std::uint64_t object, bool game_owned);

// Construction steps, as game functions 0, 1, 2 and 19 do them. The caller
// holds the station's lock.
void construct_station_object(World& w, StationRecord& s, std::uint64_t layout);
void construct_station_emitter(World& w, StationRecord& s);
void construct_station_stream(StationRecord& s);

// Ends the station's current track: its voices are freed and the emitter's
// container emptied. The caller holds the station's lock.
void release_track(World& w, StationRecord& s);
TrackRecord* track_at(World& w, std::uint64_t address);
std::uint64_t voice_at(const World& w, std::size_t pool, std::uint16_t number);

// Slot `slot` of an emitter, called the way the game calls it: through the
// virtual table the emitter points at.
std::uint32_t call_emitter_slot(std::uint64_t emitter, std::size_t slot);
// The emitter points at the game's table or at its block's own copy.
bool emitter_table_known(const World& w, const StationRecord& s);

// Car radio tuning requested by the game's tuning functions.
void request_tune(World& w, std::uint64_t station, const char* by);

std::string hex(std::uint64_t value);

} // namespace standin_game
