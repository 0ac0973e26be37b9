#include "station_audio.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "clock.h"
#include "player.h"

namespace {

// How far a feed mark may lie behind or ahead of the present moment and still be continued.
constexpr std::uint64_t MARK_BEHIND_FRAMES = 48000;
constexpr std::uint64_t MARK_AHEAD_FRAMES = 4800;
// Where a dry co-op queue starts again: a quarter of a second in the future.
constexpr std::uint64_t FEED_LEAD_FRAMES = 12000;
// A peer's reader starts 0.2 seconds behind the present moment.
constexpr std::uint64_t READ_BEHIND_FRAMES = 9600;

// Copies queue frames [first, first + frames) that the queue holds to `out`;
// the caller has zeroed `out`. The offset is the true one: a queue longer than
// MAX_QUEUE_OFFSET_FRAMES still hands out the frames asked for.
void copy_frames(const StationState& state, std::uint64_t first, std::int16_t* out, std::uint64_t frames) {
    const std::uint64_t offset = minus_or_zero(first, state.queue_start);
    if (frames == 0 || offset >= state.queue_frames()) return;
    state.queue.copy_out(static_cast<std::size_t>(2 * offset), out, static_cast<std::size_t>(2 * frames));
}

// The game's audio thread takes the station's mutex: every holder keeps it
// for a short copy at most, so a pull that finds it held spins a few
// microseconds before it sleeps. A sleeping pull must be woken and then wait
// for a processor, which on a busy machine takes milliseconds.
constexpr int PULL_SPINS = 500;

std::unique_lock<std::mutex> lock_for_pull(std::mutex& mutex) {
    for (int i = 0; i < PULL_SPINS; ++i) {
        if (mutex.try_lock()) return std::unique_lock(mutex, std::adopt_lock);
        __builtin_ia32_pause();
    }
    return std::unique_lock(mutex);
}

// One block for the game, the station locked; gives the block's first clock frame.
std::uint64_t fill_block(StationState& state, std::uint32_t generation, std::int16_t* out, std::uint64_t count,
                         std::uint64_t now) {
    const std::uint64_t frames = count / 2;
    std::uint64_t start = minus_or_zero(now, frames);
    if (state.feed_mark && state.feed_mark->generation == generation) {
        const std::uint64_t end = state.feed_mark->end;
        if (end >= minus_or_zero(now, MARK_BEHIND_FRAMES) && end < now + MARK_AHEAD_FRAMES) start = end;
    }
    state.feed_mark = FeedMark{generation, start + frames};
    if (count > 0) std::memset(out, 0, static_cast<std::size_t>(count) * sizeof(std::int16_t));
    // Frames before the queue's first frame stay silent, as do frames beyond its end.
    const std::uint64_t lead = std::min(minus_or_zero(state.queue_start, start), frames);
    copy_frames(state, start + lead, out + 2 * lead, frames - lead);
    return start;
}

// A feed of more than the queue may hold ahead of now could never lie within
// that window: refused before the lock, so one call cannot take the queue
// minutes ahead (and its memory with it).
bool feed_fits(std::uint64_t count) {
    return count / 2 <= QUEUE_AHEAD_FRAMES;
}

// Appends a peer's samples, the station locked.
bool feed_locked(StationState& state, const std::int16_t* samples, std::uint64_t count, std::uint64_t now) {
    const std::uint64_t end = state.queue_end();
    if (end > now + QUEUE_AHEAD_FRAMES) return false;
    if (end < now) {
        if (state.queue.empty()) {
            state.queue_start = now + FEED_LEAD_FRAMES;
        } else {
            const std::uint64_t silence = std::min(now + FEED_LEAD_FRAMES - end, QUEUE_AHEAD_FRAMES);
            state.queue.push_back_zeros(static_cast<std::size_t>(2 * silence));
        }
    }
    // Whole frames only: the queue never holds half a frame.
    state.queue.push_back(std::span(samples, static_cast<std::size_t>(count & ~std::uint64_t{1})));
    const std::uint64_t drop = std::min({minus_or_zero(minus_or_zero(now, QUEUE_HISTORY_FRAMES), state.queue_start),
                                         MAX_QUEUE_OFFSET_FRAMES, state.queue_frames()});
    state.queue.pop_front(static_cast<std::size_t>(2 * drop));
    state.queue_start += drop;
    return true;
}

// Reads for a peer, the station locked.
StationRead read_locked(const StationState& state, std::uint64_t position, std::int16_t* out, std::uint64_t count,
                        std::uint64_t now) {
    if (position == 0 || position < state.queue_start)
        position = std::max(minus_or_zero(now, READ_BEHIND_FRAMES), state.queue_start);
    // Never audio of the future, even when the queue holds it.
    const std::uint64_t available = minus_or_zero(std::min(now, state.queue_end()), position);
    const std::uint64_t frames = std::min(available, count / 2);
    copy_frames(state, position, out, frames);
    return StationRead{position + frames, frames};
}

} // namespace

void pull_station_audio(std::uint32_t station_id, std::uint32_t generation, std::int16_t* out, std::uint64_t count) {
    const StationRef station = find_station(station_id);
    if (!station) {
        if (count > 0) std::memset(out, 0, static_cast<std::size_t>(count) * sizeof(std::int16_t));
        return;
    }
    mark_listened(*station);
    const std::unique_lock guard = lock_for_pull(station->lock);
    // Read under the lock: blocks of one station are cut in the order of the clock.
    fill_block(station->state, generation, out, count, SampleClock::now());
}

std::uint64_t pull_station_audio_at(std::uint32_t station_id, std::uint32_t generation, std::int16_t* out,
                                    std::uint64_t count, std::uint64_t now) {
    const StationRef station = find_station(station_id);
    if (!station) {
        if (count > 0) std::memset(out, 0, static_cast<std::size_t>(count) * sizeof(std::int16_t));
        return now;
    }
    mark_listened_at(*station, now, wake_player_thread);
    const std::unique_lock guard = lock_for_pull(station->lock);
    return fill_block(station->state, generation, out, count, now);
}

namespace {

// Appends with the storage made beforehand and what the queue no longer needs
// handed back, both outside the lock; gives the result of the feed.
template <typename Now>
bool feed_with_storage(Station& station, const std::int16_t* samples, std::uint64_t count, Now now) {
    // The chunks the samples may cross, and room to take back the history the
    // feed drops (at most a whole queue's worth).
    const std::size_t wanted = static_cast<std::size_t>(count) / SampleQueue::CHUNK_SAMPLES + 2;
    SampleQueue::Chunks chunks = SampleQueue::make_chunks(wanted);
    chunks.reserve(wanted + 2 * (QUEUE_HISTORY_FRAMES + QUEUE_AHEAD_FRAMES) / SampleQueue::CHUNK_SAMPLES + 2);
    bool fed = false;
    {
        std::lock_guard guard(station.lock);
        station.state.queue.add_spares(chunks);
        fed = feed_locked(station.state, samples, count, now());
        station.state.queue.take_spares(0, chunks);
    }
    return fed; // the chunks left are freed here
}

} // namespace

bool feed_station_at(Station& station, const std::int16_t* samples, std::uint64_t count, std::uint64_t now) {
    if (station.local || !feed_fits(count)) return false;
    return feed_with_storage(station, samples, count, [now] { return now; });
}

bool feed_station(Station& station, const std::int16_t* samples, std::uint64_t count) {
    if (station.local || !feed_fits(count)) return false;
    return feed_with_storage(station, samples, count, [] { return SampleClock::now(); });
}

StationRead read_station_at(Station& station, std::uint64_t position, std::int16_t* out, std::uint64_t count,
                            std::uint64_t now) {
    std::lock_guard guard(station.lock);
    return read_locked(station.state, position, out, count, now);
}

StationRead read_station(Station& station, std::uint64_t position, std::int16_t* out, std::uint64_t count) {
    std::lock_guard guard(station.lock);
    return read_locked(station.state, position, out, count, SampleClock::now());
}

void mark_listened_at(Station& station, std::uint64_t now, PlayerWake wake) {
    if (now >= station.last_listen.load(std::memory_order_relaxed) + LISTEN_WINDOW_FRAMES) wake();
    station.last_listen.store(now, std::memory_order_relaxed);
}

void mark_listened(Station& station) {
    if (SampleClock::now() >= station.last_listen.load(std::memory_order_relaxed) + LISTEN_WINDOW_FRAMES)
        wake_player_thread();
    station.last_listen.store(SampleClock::now(), std::memory_order_relaxed);
}
