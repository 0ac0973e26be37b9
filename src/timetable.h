#pragma once
// A station's schedule: each cycle plays the song list once in its own shuffled
// order, and the Timeline maps the shared clock onto positions of that
// programme. Everything here is used under the owning station's mutex.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "station_songs.h"

struct StationState;

// position = clock frame + offset; `offset_before` holds for clock frames before `switch_at`.
struct Timeline {
    std::int64_t offset = 0;
    std::int64_t offset_before = 0;
    std::uint64_t switch_at = 0;
};

struct CycleOrder {
    std::uint64_t cycle = 0;
    std::vector<std::uint32_t> order;
};

struct Timetable {
    // In song-list order: the installed list's own, shared with it (none before the first list).
    std::shared_ptr<const std::vector<std::uint64_t>> durations;
    std::optional<CycleOrder> order_cache; // the order of the last cycle looked up
    Timeline timeline;
    std::uint64_t total = 0; // one cycle in frames
    std::uint64_t seed = 0;
};

// The song playing at a position: its index, the offset into it, its duration.
struct SongAt {
    std::uint64_t index = 0;
    std::uint64_t offset = 0;
    std::uint64_t duration = 0;
};

// A song on the clock: its first frame `start`, and [from, to), the clock frames
// during which it keeps playing under the Timeline.
struct SongSegment {
    std::uint64_t start = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

// The cycle's order before the swap that keeps a song from repeating across cycles.
std::vector<std::uint32_t> raw_cycle_order(std::uint64_t seed, std::uint64_t cycle, std::uint32_t count);
void raw_cycle_order_into(std::vector<std::uint32_t>& order, std::uint64_t seed, std::uint64_t cycle,
                          std::uint32_t count);
std::vector<std::uint32_t> cycle_order(std::uint64_t seed, std::uint64_t cycle, std::uint32_t count);

std::int64_t offset_at(const Timeline& timeline, std::uint64_t t);
// t + offset_at(t), saturated to the unsigned 64-bit range.
std::uint64_t position_at(const Timeline& timeline, std::uint64_t t);
// Fills order_cache for the position's cycle when it holds another one.
std::optional<SongAt> find_song_at(Timetable& timetable, std::uint64_t position);
SongSegment song_segment(const Timeline& timeline, std::uint64_t t, std::uint64_t offset, std::uint64_t duration);

// Installs a song list with its seed and Timeline, and cuts the queue at `now`:
// what was queued for now and later no longer belongs to the programme.
// Gives the previous list back, so that a caller can free it after unlocking
// (freeing a large library costs far more than installing one).
SongList set_songs(StationState& state, const std::vector<Song>& songs, std::uint64_t seed, const Timeline& timeline,
                   std::uint64_t now);
SongList set_songs(StationState& state, const std::vector<Song>& songs, std::uint64_t seed, const Timeline& timeline);
// A list built already, shared as it is; allocates nothing.
SongList set_songs(StationState& state, SongList songs, std::uint64_t seed, const Timeline& timeline,
                   std::uint64_t now) noexcept;
