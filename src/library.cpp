#include "library.h"

SongCache load_song_cache(const std::filesystem::path&) {
    return SongCache{};
}

bool save_song_cache(SongCache& cache, const std::filesystem::path&) {
    cache.dirty = false;
    return true;
}

FolderScan scan_folders(const std::vector<std::filesystem::path>&, const std::function<bool()>&) {
    return FolderScan{};
}

std::vector<Song> cached_songs_under(const SongCache&, const std::vector<std::filesystem::path>&) {
    return {};
}

std::vector<Song> read_station_songs(SongCache&, const std::vector<std::filesystem::path>&, const std::atomic<bool>&) {
    return {};
}

void sort_songs_by_path(std::vector<Song>&) {}

void set_library_songs(Station&, const StationConfig&, std::vector<Song>, const std::vector<SavedClock>&) {}
