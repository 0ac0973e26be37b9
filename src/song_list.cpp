#include "song_list.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "clock.h"
#include "host.h"
#include "timetable.h"

namespace {

constexpr int SONG_LIST_LEVEL = 6;
constexpr std::size_t MAX_TEXT_BYTES = 255;

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_text(std::string& out, std::string_view text) {
    const std::string_view cut = cut_utf8(text, MAX_TEXT_BYTES);
    out += static_cast<char>(cut.size());
    out += cut;
}

} // namespace

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string song_list_bytes(const std::vector<Song>& songs) {
    std::string out;
    out.reserve(4 + songs.size() * 64);
    // Counts and durations go as their low 32 bits.
    put_u32(out, static_cast<std::uint32_t>(songs.size()));
    for (const Song& song : songs) {
        put_u32(out, static_cast<std::uint32_t>(song.duration));
        put_text(out, song.title);
        put_text(out, song.artist);
    }
    return out;
}

std::string build_song_list_part(const std::vector<Song>& songs) {
    const std::string raw = song_list_bytes(songs);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string part(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(part.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), SONG_LIST_LEVEL) != Z_OK)
        return {};
    part.resize(size);
    return part;
}

void set_library_songs(Station& station, const StationConfig& config, std::vector<Song> songs,
                       const std::vector<SavedClock>& saved_clocks) {
    // Everything but the swap is done with the station unlocked, so that the
    // game's pulls wait for nothing but that: a station's list is never
    // changed in place, and only this thread (the worker) installs an own
    // station's songs, so the list compared against is still the station's
    // when the new one goes in.
    SongList current;
    {
        std::lock_guard guard(station.lock);
        current = station.state.songs;
    }
    if (songs.size() == current->size() && songs_equal(songs, *current)) return;

    log("\"" + config.name + "\": " + std::to_string(songs.size()) + " songs in " +
        std::to_string(config.folders.size()) + " folders");
    SongListPart part = std::make_shared<const std::string>(build_song_list_part(songs));
    SongList list = make_song_list(songs);
    const auto saved = std::find_if(saved_clocks.begin(), saved_clocks.end(),
                                    [&](const SavedClock& clock) { return clock.name == config.name; });
    const std::int64_t saved_offset = saved != saved_clocks.end() ? saved->offset : 0;
    SongList replaced;
    {
        std::lock_guard guard(station.lock);
        StationState& state = station.state;
        const std::uint64_t now = SampleClock::now();
        Timeline timeline = state.timetable.timeline;
        // A station without songs goes on where it was in an earlier game.
        if (state.songs->empty())
            timeline = Timeline{saved_offset, saved_offset, now >= SAMPLE_RATE ? now - SAMPLE_RATE : 0};
        std::swap(state.song_list_part, part); // the old part goes with `part`
        replaced = set_songs(state, std::move(list), station.id, timeline, now);
    }
    // The old list and part are freed here, outside the lock: a large library takes a while.
}
