#include "now_playing.h"

#include <mutex>

#include "clock.h"
#include "host.h"
#include "kesh/radio.h"
#include "plugin/worker.h"

namespace {

// A skip takes effect 0.2 seconds after the key press, so the queued audio up to then plays on.
constexpr std::uint64_t SKIP_DELAY_FRAMES = 9600;
// Back within the first 5 seconds of a song goes to the previous song.
constexpr std::uint64_t BACK_RESTART_FRAMES = 240000;

// The position a skip continues at, or none when the station has no songs.
std::optional<std::uint64_t> skip_target(Timetable& timetable, std::uint64_t position, std::int32_t direction) {
    const std::optional<SongAt> song = find_song_at(timetable, position);
    if (!song) return std::nullopt;
    const std::uint64_t start = position > song->offset ? position - song->offset : 0;
    if (direction > 0) return start + song->duration;
    if (song->offset > BACK_RESTART_FRAMES) return start;
    const std::uint64_t before = start == 0 ? 0 : start - 1;
    const std::optional<SongAt> previous = find_song_at(timetable, before);
    if (!previous) return std::nullopt;
    return before - previous->offset;
}

void update_locked(NowPlayingTexts& texts, RadioState& radio, Station& station, bool notify, std::uint64_t now,
                   SongTextsUpdate set_texts, Notifier show) {
    StationState& state = station.state;
    const std::optional<std::uint64_t> index = song_now_playing(state, now);
    if (!index || *index >= state.songs->size()) return;
    const Song& song = (*state.songs)[*index];
    std::string text = now_playing_text(song);
    const auto known = texts.find(station.id);
    if (known != texts.end() && known->second == text) return;
    // A false leaves the entry as it was, so the next call tries again.
    if (!set_texts(radio, station.id, song.title, song.artist)) return;
    if (notify) show(text);
    texts[station.id] = std::move(text);
}

} // namespace

void skip_song_at(const StationRef& station, std::int32_t direction, std::uint64_t now) {
    if (!station->local) return;
    const std::uint64_t switch_at = now + SKIP_DELAY_FRAMES;
    {
        std::lock_guard guard(station->lock);
        StationState& state = station->state;
        Timetable& timetable = state.timetable;
        const std::uint64_t position = position_at(timetable.timeline, switch_at);
        if (const std::optional<std::uint64_t> target = skip_target(timetable, position, direction)) {
            // Frames before the switch keep their positions; the switch frame plays the target.
            timetable.timeline = Timeline{static_cast<std::int64_t>(*target - switch_at),
                                          offset_at(timetable.timeline, switch_at), switch_at};
        }
        // What was decoded for the old programme from the switch frame on is dropped.
        cut_queue_at(state, switch_at);
        state.now_playing.reset();
    }
    CHANGES.fetch_add(1);
    STATIONS_GENERATION.fetch_add(1);
    send_worker_message(worker_message::SaveMemory{});
}

void skip_song(const StationRef& station, std::int32_t direction) {
    if (!station->local) return;
    skip_song_at(station, direction, SampleClock::now());
}

std::optional<std::uint64_t> song_now_playing(StationState& state, std::uint64_t now) {
    if (state.now_playing && state.now_playing->valid_from <= now && now < state.now_playing->valid_to)
        return state.now_playing->index;
    Timetable& timetable = state.timetable;
    const std::optional<SongAt> song = find_song_at(timetable, position_at(timetable.timeline, now));
    if (!song) {
        state.now_playing.reset();
        return std::nullopt;
    }
    const SongSegment segment = song_segment(timetable.timeline, now, song->offset, song->duration);
    state.now_playing = NowPlayingCache{song->index, segment.start, segment.from, segment.to};
    return song->index;
}

std::string now_playing_text(const Song& song) {
    if (song.artist.empty()) return song.title;
    return song.artist + " - " + song.title;
}

void update_now_playing_at(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify,
                           std::uint64_t now, SongTextsUpdate set_texts, Notifier show) {
    std::lock_guard guard(station->lock);
    update_locked(texts, radio, *station, notify, now, set_texts, show);
}

void update_now_playing(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify) {
    // Lock order: the caller holds RADIO_STATE, then this station.
    std::lock_guard guard(station->lock);
    update_locked(texts, radio, *station, notify, SampleClock::now(), set_song_texts, ::notify);
}
