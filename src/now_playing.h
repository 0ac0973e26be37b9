#pragma once
// Skipping songs and the song now playing.
//
// The `_at` forms take the clock frame `now` (and, for the game text update and
// the notification, the functions to call) instead of the real ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "station.h"

struct RadioState;

// The last now-playing text handed to the game, by station id; the script thread's.
using NowPlayingTexts = std::unordered_map<std::uint32_t, std::string>;

// direction > 0: the next song; otherwise back to the start of this song, or to
// the previous one within its first 5 seconds. Own stations only.
void skip_song(const StationRef& station, std::int32_t direction);
void skip_song_at(const StationRef& station, std::int32_t direction, std::uint64_t now);

// The index of the song playing at `now`, the station locked; refreshes its NowPlayingCache.
std::optional<std::uint64_t> song_now_playing(StationState& state, std::uint64_t now);
// "artist - title", or the title alone without an artist.
std::string now_playing_text(const Song& song);

using SongTextsUpdate = bool (*)(RadioState& radio, std::uint32_t station_id, const std::string& title,
                                 const std::string& artist);
using Notifier = void (*)(std::string_view text);

// Hands the song now playing to the game when it changed; with `notify`, shows it too.
void update_now_playing(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify);
void update_now_playing_at(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify,
                           std::uint64_t now, SongTextsUpdate set_texts, Notifier show);
