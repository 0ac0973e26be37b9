#pragma once
// Station audio: the game's pulls, a co-op peer's feed, reads for a peer, and
// the listen heartbeat. Each operation takes the station lists' locks only to
// find the station (released again) and then the one station mutex.
//
// The `_at` forms take the clock frame `now` instead of reading SampleClock;
// the plain forms read it where the operation needs the present moment.
#include <cstdint>
#include <utility>

#include "station.h"

// The station audio callback: always writes `count` samples (silence for an
// unknown station), continuing where the previous block of the same track ended.
void pull_station_audio(std::uint32_t station_id, std::uint32_t generation, std::int16_t* out, std::uint64_t count);
// Gives the clock frame of the block's first frame (now when no station has the id).
std::uint64_t pull_station_audio_at(std::uint32_t station_id, std::uint32_t generation, std::int16_t* out,
                                    std::uint64_t count, std::uint64_t now);

// Appends a co-op peer's samples; false when refused (own station, queue already full ahead,
// or more samples than QUEUE_AHEAD_FRAMES frames at once).
bool feed_station(Station& station, const std::int16_t* samples, std::uint64_t count);
bool feed_station_at(Station& station, const std::int16_t* samples, std::uint64_t count, std::uint64_t now);

struct StationRead {
    std::uint64_t next_position = 0;
    std::uint64_t frames = 0;
};
// Copies up to count / 2 frames from clock frame `position` on (0: the live point), never past now.
StationRead read_station(Station& station, std::uint64_t position, std::int16_t* out, std::uint64_t count);
StationRead read_station_at(Station& station, std::uint64_t position, std::int16_t* out, std::uint64_t count,
                            std::uint64_t now);

// Records a listen and wakes the player thread after LISTEN_WINDOW_FRAMES of silence.
void mark_listened(Station& station);
using PlayerWake = void (*)();
void mark_listened_at(Station& station, std::uint64_t now, PlayerWake wake);
