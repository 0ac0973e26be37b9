#pragma once
// The player thread: decodes ahead for the own stations someone listens to, so
// that each one's queue holds, from a little before the present moment to
// QUEUE_AHEAD_FRAMES ahead, exactly the audio its timetable places there.
// Decoding runs with the station unlocked; a block is appended only when the
// station's schedule did not move meanwhile.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "clock.h"
#include "decode.h"
#include "station.h"

// One open song of one station.
struct DecoderSlot {
    SongDecoder decoder;
    std::uint64_t index = 0;      // in the station's song list
    std::uint64_t song_start = 0; // clock frame at which the song began when it was opened
    std::uint64_t decoded_to = 0; // clock frame of the decoder's next output frame
};

// What the player thread keeps from pass to pass, by station id; its own alone.
struct Player {
    std::unordered_map<std::uint32_t, DecoderSlot> slots;
    // Songs in a row that ended early or never opened, by station. Reaching
    // the limit puts the station into silence for failing songs instead of
    // jumping from one to the next (a station whose files are all gone would
    // otherwise jump through its whole list, a log line each, again and again).
    std::unordered_map<std::uint32_t, std::uint32_t> failures_in_a_row;
    // Queue storage made and freed outside the stations' locks: chunks for
    // the next append, and an empty queue with room in its lists for a full
    // one, for the next queue that starts again.
    SampleQueue::Chunks chunks;
    SampleQueue fresh_queue;
    bool fresh_queue_ready = false;
};

inline constexpr std::uint64_t STALE_QUEUE_FRAMES = 48000;
inline constexpr std::uint64_t DECODER_REUSE_FRAMES = 240000;
inline constexpr std::uint64_t PAD_ENDING_FRAMES = 96000;
inline constexpr std::uint32_t FAILURES_BEFORE_SILENCE = 10;

using ClockRead = std::uint64_t (*)();

// The own stations of `list` listened to within LISTEN_WINDOW_FRAMES, in order.
StationList keep_listened_stations(const StationList& list, ClockRead clock = &SampleClock::now);
// One station's step of a pass; true when it did work.
bool player_station_step(Player& player, Station& station, ClockRead clock = &SampleClock::now);
// One pass over the listened stations: the pause it asks for before the next (0: none).
std::chrono::milliseconds player_pass(Player& player, ClockRead clock = &SampleClock::now);

void player_loop(const std::atomic<bool>& stop);
// Wakes the player thread (PLAYER_THREAD) once it has registered itself; a
// wake while it is not parked makes its next pause return at once.
void wake_player_thread();
