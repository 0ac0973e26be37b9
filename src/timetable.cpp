/*
 * Works out which song plays at a given clock frame. A timeline's offset turns the frame into a
 * programme position, the position gives a cycle and a rest, and the cycle's shuffled order is
 * walked to find the song. Orders depend only on seed, cycle number and song count, so equal
 * inputs give the same programme everywhere. Replacing a station's songs resets the cached order
 * along with the rest of the timetable.
 */
#include "timetable.h"

#include <limits>
#include <memory>
#include <utility>

#include "clock.h"
#include "station.h"

namespace {

constexpr std::uint64_t GOLDEN_GAMMA = 0x9E3779B97F4A7C15ULL;

// SplitMix64: add the gamma, then mix.
std::uint64_t next_draw(std::uint64_t& state) {
    state += GOLDEN_GAMMA;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Gives each cycle its own starting state, so any cycle's order can be computed without going
// through the earlier ones.
std::uint64_t cycle_state(std::uint64_t seed, std::uint64_t cycle) {
    return seed ^ (cycle * GOLDEN_GAMMA);
}

// The last entry of a cycle's raw order. The top-down pass settles the last
// place with its first draw and never touches it again, so one draw suffices.
std::uint32_t raw_last_entry(std::uint64_t seed, std::uint64_t cycle, std::uint32_t count) {
    std::uint64_t state = cycle_state(seed, cycle);
    return static_cast<std::uint32_t>(next_draw(state) % count);
}

// Keeps a song from playing twice in a row across the border of two cycles. The previous cycle's
// raw order is enough to compare with: its own swap touches only places 0 and 1, which with more
// than two songs never includes the last. With two songs that would not hold, so they are left
// alone.
void apply_boundary_swap(std::vector<std::uint32_t>& order, std::uint64_t seed, std::uint64_t cycle,
                         std::uint32_t count) {
    if (cycle >= 1 && count > 2 && order[0] == raw_last_entry(seed, cycle - 1, count)) std::swap(order[0], order[1]);
}

} // namespace

void raw_cycle_order_into(std::vector<std::uint32_t>& order, std::uint64_t seed, std::uint64_t cycle,
                          std::uint32_t count) {
    order.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    if (count < 2) return;
    std::uint64_t state = cycle_state(seed, cycle);
    // A Fisher-Yates shuffle from the top. With three songs, a first draw of 0 modulo 3 turns 0 1
    // 2 into 2 1 0, settling the last place; the second draw, modulo 2, settles the other two.
    // Changing the direction or the number of draws would change every programme and break
    // raw_last_entry.
    for (std::uint32_t j = count - 1; j >= 1; --j) {
        const std::uint64_t k = next_draw(state) % (static_cast<std::uint64_t>(j) + 1);
        std::swap(order[j], order[k]);
    }
}

std::vector<std::uint32_t> raw_cycle_order(std::uint64_t seed, std::uint64_t cycle, std::uint32_t count) {
    std::vector<std::uint32_t> order;
    raw_cycle_order_into(order, seed, cycle, count);
    return order;
}

std::vector<std::uint32_t> cycle_order(std::uint64_t seed, std::uint64_t cycle, std::uint32_t count) {
    std::vector<std::uint32_t> order = raw_cycle_order(seed, cycle, count);
    apply_boundary_swap(order, seed, cycle, count);
    return order;
}

std::int64_t offset_at(const Timeline& timeline, std::uint64_t t) {
    return t < timeline.switch_at ? timeline.offset_before : timeline.offset;
}

// Stays within the range of the type instead of wrapping: too large a sum gives the maximum, and a
// position before the start gives 0. Frame 1000 with offset -300 gives 700.
std::uint64_t position_at(const Timeline& timeline, std::uint64_t t) {
    const std::int64_t offset = offset_at(timeline, t);
    if (offset >= 0) {
        const auto up = static_cast<std::uint64_t>(offset);
        return up > std::numeric_limits<std::uint64_t>::max() - t ? std::numeric_limits<std::uint64_t>::max() : t + up;
    }
    // The magnitude of a negative offset, INT64_MIN included.
    const std::uint64_t down = static_cast<std::uint64_t>(-(offset + 1)) + 1;
    return down > t ? 0 : t - down;
}

std::optional<SongAt> find_song_at(Timetable& timetable, std::uint64_t position) {
    // Covers a list without songs or playing time, and keeps the divisions below from dividing by
    // zero.
    if (timetable.total == 0) return std::nullopt;
    const std::uint64_t cycle = position / timetable.total;
    std::uint64_t rest = position % timetable.total;
    const std::vector<std::uint64_t>& durations = *timetable.durations; // there while the total is not 0
    const auto count = static_cast<std::uint32_t>(durations.size());
    // Only the cycle number is compared, so whoever changes the seed or the songs must reset the
    // cache, as set_songs does.
    if (!timetable.order_cache || timetable.order_cache->cycle != cycle) {
        // Reuses the cached order's storage: a new cycle costs no allocation.
        if (!timetable.order_cache) timetable.order_cache.emplace();
        timetable.order_cache->cycle = cycle;
        raw_cycle_order_into(timetable.order_cache->order, timetable.seed, cycle, count);
        apply_boundary_swap(timetable.order_cache->order, timetable.seed, cycle, count);
    }
    for (const std::uint32_t index : timetable.order_cache->order) {
        const std::uint64_t duration = durations[index];
        // With durations 100, 50 and 200, position 500 is cycle 1, rest 150. In the order 1, 0, 2
        // the rest falls to 100, then to 0, so song 2 is at its first frame. The strict comparison
        // passes over songs of zero length.
        if (rest < duration) return SongAt{index, rest, duration};
        rest -= duration;
    }
    return std::nullopt;
}

SongSegment song_segment(const Timeline& timeline, std::uint64_t t, std::uint64_t offset, std::uint64_t duration) {
    // A song that began before clock frame 0 is given the start 0.
    const std::uint64_t start = offset > t ? 0 : t - offset;
    // The segment is cut at the switch, since the other offset holds beyond it. At t = 1000 with
    // offset 300 and duration 500 the song spans 700 to 1200: a switch at 1100 ends it there,
    // while one at 900 gives 700, 900, 1200.
    if (t < timeline.switch_at) return SongSegment{start, start, std::min(start + duration, timeline.switch_at)};
    return SongSegment{start, std::max(start, timeline.switch_at), start + duration};
}

// The list must not be null. The old list is handed back, so its last reference is not dropped in
// here and the caller decides when it is freed.
SongList set_songs(StationState& state, SongList songs, std::uint64_t seed, const Timeline& timeline,
                   std::uint64_t now) noexcept {
    Timetable& timetable = state.timetable;
    // The durations are the list's own: stations of one list share them.
    timetable.durations = std::shared_ptr<const std::vector<std::uint64_t>>(songs, &songs->durations());
    timetable.total = songs->total();
    timetable.order_cache.reset();
    timetable.timeline = timeline;
    timetable.seed = seed;
    SongList old = std::exchange(state.songs, std::move(songs));
    state.seed = seed;
    cut_queue_at(state, now);
    state.now_playing.reset();
    return old;
}

// The list is built before the state is touched, so running out of memory there leaves the
// station's old songs in place.
SongList set_songs(StationState& state, const std::vector<Song>& songs, std::uint64_t seed, const Timeline& timeline,
                   std::uint64_t now) {
    return set_songs(state, make_song_list(songs), seed, timeline, now);
}

SongList set_songs(StationState& state, const std::vector<Song>& songs, std::uint64_t seed, const Timeline& timeline) {
    return set_songs(state, make_song_list(songs), seed, timeline, SampleClock::now());
}
