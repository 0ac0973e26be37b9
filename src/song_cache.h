#pragma once
// The song cache: what the worker learned of every song file it read, kept in
// songs.tsv (one line per file: size, modification time, duration, path,
// title, artist, separated by TAB). A file whose size and time are unchanged
// is never opened again; entries are never removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "station.h"

struct SongCacheEntry {
    std::uint64_t size = 0;     // bytes; 0 when not available
    std::uint64_t modified = 0; // whole seconds since 1970; 0 when not available or before 1970
    Song song;                  // duration 0: the file cannot be played
};

struct SongCache {
    // Keyed by path_key of the song's path, so paths compare by components.
    std::unordered_map<std::string, SongCacheEntry> by_path;
    bool dirty = false; // an entry was added or replaced since the last load or save
};

// Never fails: a file that cannot be read, or is not valid UTF-8 anywhere, gives an empty cache.
SongCache load_song_cache(const std::filesystem::path& path);
// Writes the whole cache in place when it is dirty; a failure is logged and given back.
bool save_song_cache(SongCache& cache, const std::filesystem::path& path);

const SongCacheEntry* find_cached_song(const SongCache& cache, std::string_view path);
// The same by the path's path_key.
const SongCacheEntry* find_cached_song_by_key(const SongCache& cache, const std::string& key);
// Replaces an entry of the same path and marks the cache dirty.
void insert_cached_song(SongCache& cache, SongCacheEntry entry);

std::string format_song_cache_line(std::uint64_t size, std::uint64_t modified, const Song& song);
std::optional<SongCacheEntry> parse_song_cache_line(std::string_view line);
