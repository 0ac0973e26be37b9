#pragma once
// The song library the worker keeps: folder scans (folder_scan.h), the song
// cache songs.tsv (song_cache.h), reading a station's songs from both, and
// installing song lists (song_list.h).
#include <atomic>
#include <filesystem>
#include <vector>

#include "folder_scan.h"
#include "song_cache.h"
#include "song_list.h"
#include "station.h"

// Every playable MP3 and FLAC file below the folders, in path order, with its
// title, artist and duration: from the cache when the file's size and time are
// unchanged, else from the file, which then goes into the cache. Logs the
// folders that cannot be read and the files that cannot be played (the latter
// once, until the file changes). Ends early, with what it has, when `stop` is set.
std::vector<Song> read_station_songs(SongCache& cache, const std::vector<std::filesystem::path>& folders,
                                     const std::atomic<bool>& stop);

// The playable songs of the cache below one of the folders, in the cache's
// order, each once; the files are not looked at.
std::vector<Song> cached_songs_under(const SongCache& cache, const std::vector<std::filesystem::path>& folders);

// Path order (path_order.h), stable.
void sort_songs_by_path(std::vector<Song>& songs);
