#include <algorithm>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
#include "host.h"
#include "player.h"
#include "text.h"
#include "timetable.h"

namespace {

// Where the queue's end falls in the programme: the song there and its segment.
struct QueueEndPlace {
    std::uint64_t end = 0;   // d: the queue's end
    std::uint64_t index = 0; // i
    std::uint64_t start = 0; // h: the song's start on the clock
    std::uint64_t from = 0;  // [from, to): the clock frames the song keeps playing
    std::uint64_t to = 0;

    bool operator==(const QueueEndPlace&) const = default;
};

// What a listened queue holds at most: its history, the frames ahead, and a
// block or a padded ending beyond those.
constexpr std::size_t FULL_QUEUE_SAMPLES = 2 * (QUEUE_HISTORY_FRAMES + QUEUE_AHEAD_FRAMES + PAD_ENDING_FRAMES);

constexpr std::size_t FULL_QUEUE_CHUNKS = FULL_QUEUE_SAMPLES / SampleQueue::CHUNK_SAMPLES + 2;
// Chunks the player keeps between appends, for all its stations together.
constexpr std::size_t KEPT_CHUNKS = 2;

// A queue that ended more than a second ago starts again a second before now,
// and the game's next pull starts a fresh block. The new queue is the
// player's empty one, its lists made long enough for a full queue beforehand.
// The old storage goes back to the caller, to be freed after unlocking.
SampleQueue restart_stale_queue(Player& player, StationState& state, std::uint64_t now) {
    if (state.queue_end() + STALE_QUEUE_FRAMES >= now) return {};
    SampleQueue old = std::move(state.queue);
    state.queue = std::move(player.fresh_queue);
    player.fresh_queue_ready = false;
    state.feed_mark.reset();
    state.queue_start = now - STALE_QUEUE_FRAMES;
    return old;
}

// Outside any lock: the storage a step may need, made beforehand.
void prepare_storage(Player& player, std::size_t samples) {
    if (!player.fresh_queue_ready) {
        player.fresh_queue = SampleQueue();
        player.fresh_queue.make_room_for_chunks(FULL_QUEUE_CHUNKS);
        player.fresh_queue_ready = true;
    }
    // The chunks the queue's end may cross, and room to take back what the
    // append frees at the front (a cut may have left a whole queue's worth).
    const std::size_t wanted = samples / SampleQueue::CHUNK_SAMPLES + 2;
    if (player.chunks.capacity() < FULL_QUEUE_CHUNKS + wanted) player.chunks.reserve(FULL_QUEUE_CHUNKS + wanted);
    while (player.chunks.size() < wanted)
        player.chunks.push_back(std::make_unique_for_overwrite<std::int16_t[]>(SampleQueue::CHUNK_SAMPLES));
}

// Outside any lock: frees what the step gave back beyond a few chunks.
void trim_storage(Player& player) {
    if (player.chunks.size() > KEPT_CHUNKS) player.chunks.resize(KEPT_CHUNKS);
}

// None when the queue already reaches far enough ahead or there is no song.
std::optional<QueueEndPlace> queue_end_place(StationState& state, std::uint64_t now) {
    const std::uint64_t end = state.queue_end();
    if (end > now + QUEUE_AHEAD_FRAMES) return std::nullopt;
    const Timeline& timeline = state.timetable.timeline;
    const std::optional<SongAt> song = find_song_at(state.timetable, position_at(timeline, end));
    if (!song) return std::nullopt;
    const SongSegment segment = song_segment(timeline, end, song->offset, song->duration);
    return QueueEndPlace{end, song->index, segment.start, segment.from, segment.to};
}

// Decoded audio from the queue's end on: `samples` from `skip` on.
struct Block {
    std::vector<std::int16_t> samples;
    std::size_t skip = 0;

    std::span<const std::int16_t> audio() const { return std::span(samples).subspan(skip); }
};

// Decodes forward to the first block that reaches past `end`, dropping what lies before it.
std::optional<Block> decode_from(DecoderSlot& slot, std::uint64_t end) {
    for (;;) {
        std::optional<std::vector<std::int16_t>> chunk = next_chunk(slot.decoder);
        if (!chunk) return std::nullopt;
        const std::uint64_t old = slot.decoded_to;
        slot.decoded_to += chunk->size() / 2;
        if (slot.decoded_to <= end) continue;
        return Block{std::move(*chunk), static_cast<std::size_t>(2 * minus_or_zero(end, old))};
    }
}

bool slot_fits(const DecoderSlot& slot, const QueueEndPlace& place) {
    return slot.index == place.index && slot.song_start == place.start &&
           place.end < slot.decoded_to + DECODER_REUSE_FRAMES && slot.decoded_to <= place.end;
}

// The slot to decode from for the place, opening the song when the open one does not fit.
DecoderSlot* choose_decoder(Player& player, Station& station, const QueueEndPlace& place) {
    const auto found = player.slots.find(station.id);
    if (found != player.slots.end() && slot_fits(found->second, place)) return &found->second;

    std::string path;
    {
        std::lock_guard guard(station.lock);
        const PackedSongs& songs = *station.state.songs;
        if (place.index >= songs.size()) return nullptr;
        path = songs[place.index].path;
    }
    std::optional<SongDecoder> decoder = open_song(path_from_utf8(path), place.end - place.start);
    if (!decoder) return nullptr;
    DecoderSlot slot{std::move(*decoder), place.index, place.start, place.end};
    if (found != player.slots.end()) {
        found->second = std::move(slot); // closes the song it held
        return &found->second;
    }
    return &player.slots.emplace(station.id, std::move(slot)).first->second;
}

// Drops what lies more than QUEUE_HISTORY_FRAMES before the present moment.
void drop_history(StationState& state, ClockRead clock) {
    const std::uint64_t history = minus_or_zero(minus_or_zero(clock(), QUEUE_HISTORY_FRAMES), state.queue_start);
    const std::uint64_t drop = std::min({history, MAX_QUEUE_OFFSET_FRAMES, state.queue_frames()});
    state.queue.pop_front(static_cast<std::size_t>(2 * drop));
    state.queue_start += drop;
}

void append_block(StationState& state, const Block& block, const QueueEndPlace& place, ClockRead clock) {
    const std::span<const std::int16_t> audio = block.audio();
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(2 * (place.to - place.end), audio.size()));
    state.queue.push_back(audio.first(room));
    drop_history(state, clock);
}

// A queue padded again and again (a station whose songs all fail) would
// otherwise keep every second of its silence: history is dropped as after a block.
void pad_with_silence(StationState& state, std::uint64_t to, ClockRead clock) {
    if (state.queue.empty()) state.queue_start = to;
    const std::uint64_t end = state.queue_end();
    if (end < to) state.queue.push_back_zeros(static_cast<std::size_t>(2 * std::min(to - end, QUEUE_AHEAD_FRAMES)));
    drop_history(state, clock);
}

// The next song of the programme starts at the queue's end.
void jump_to_next_song(StationState& state, std::uint64_t end) {
    Timetable& timetable = state.timetable;
    const Timeline old = timetable.timeline;
    const std::uint64_t position = position_at(old, end);
    if (const std::optional<SongAt> song = find_song_at(timetable, position)) {
        const std::int64_t next_start = static_cast<std::int64_t>(minus_or_zero(position, song->offset) + song->duration);
        timetable.timeline = Timeline{next_start - static_cast<std::int64_t>(end), offset_at(old, end), end};
    }
    state.now_playing.reset();
}

// The song at the queue's end gave nothing (it ended early or did not open).
// The lines to log go to `lines`, logged once the station is unlocked.
void song_gave_out(Player& player, Station& station, const QueueEndPlace& place, ClockRead clock,
                   std::vector<std::string>& lines) {
    StationState& state = station.state;
    if (place.to - place.end <= PAD_ENDING_FRAMES) {
        pad_with_silence(state, place.to, clock);
        return;
    }
    std::uint32_t& failures = player.failures_in_a_row[station.id];
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::min<std::size_t>(FAILURES_BEFORE_SILENCE, std::max<std::size_t>(state.songs->size(), 1)));
    if (failures >= limit) {
        pad_with_silence(state, place.to, clock);
        return;
    }
    const PackedSongs& songs = *state.songs;
    const std::string path = place.index < songs.size() ? songs[place.index].path : std::string();
    lines.push_back("\"" + path + "\" ended early: playing the next song");
    jump_to_next_song(state, place.end);
    if (++failures == limit)
        lines.push_back("\"" + state.name + "\": " + std::to_string(limit) +
            " songs in a row cannot be played: silence in place of each song that fails, until one plays");
}

} // namespace

bool player_station_step(Player& player, Station& station, ClockRead clock) {
    const std::uint64_t now = clock();
    std::optional<QueueEndPlace> place;
    SampleQueue released; // freed once the station is unlocked
    std::vector<std::string> lines; // logged once the station is unlocked
    prepare_storage(player, 0);
    {
        std::lock_guard guard(station.lock);
        released = restart_stale_queue(player, station.state, now);
        place = queue_end_place(station.state, now);
    }
    released.release();
    if (!place) return false;

    std::optional<Block> block;
    if (DecoderSlot* const slot = choose_decoder(player, station, *place)) block = decode_from(*slot, place->end);
    // A song that gave out is closed before the station is locked again.
    if (!block) player.slots.erase(station.id);

    // What the queue may take: the block, or silence to the segment's end.
    const std::uint64_t silence = std::min(place->to - place->end, QUEUE_AHEAD_FRAMES);
    prepare_storage(player, block ? block->audio().size() : static_cast<std::size_t>(2 * silence));
    {
        std::lock_guard guard(station.lock);
        StationState& state = station.state;
        released = restart_stale_queue(player, state, now);
        state.queue.add_spares(player.chunks);
        const std::optional<QueueEndPlace> again = queue_end_place(state, now);
        // A skip, a new song list or a restart came in while decoding: the block is stale.
        if (again && *again == *place) {
            if (block) {
                append_block(state, *block, *place, clock);
                player.failures_in_a_row.erase(station.id);
            } else {
                song_gave_out(player, station, *place, clock, lines);
            }
        }
        // Nothing the player does not use stays with the station.
        state.queue.take_spares(0, player.chunks);
    }
    released.release();
    block.reset();
    trim_storage(player);
    for (const std::string& line : lines) log(line);
    return true;
}
