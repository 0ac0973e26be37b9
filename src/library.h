#pragma once
// The song library: folder scans, the song cache songs.tsv, reading a station's songs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "config.h"
#include "memory_file.h"
#include "station.h"

struct SongCache {
    bool dirty = false;
};

struct FolderScan {
    std::vector<std::filesystem::path> files;
};

SongCache load_song_cache(const std::filesystem::path& path);
bool save_song_cache(SongCache& cache, const std::filesystem::path& path);
FolderScan scan_folders(const std::vector<std::filesystem::path>& folders, const std::function<bool()>& cancel);
std::vector<Song> cached_songs_under(const SongCache& cache, const std::vector<std::filesystem::path>& folders);
std::vector<Song> read_station_songs(SongCache& cache, const std::vector<std::filesystem::path>& folders,
                                     const std::atomic<bool>& stop);
void sort_songs_by_path(std::vector<Song>& songs);
void set_library_songs(Station& station, const StationConfig& config, std::vector<Song> songs,
                       const std::vector<SavedClock>& saved_clocks);
