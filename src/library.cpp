#include "library.h"

#include <algorithm>
#include <string>
#include <utility>

#include "decode.h"
#include "host.h"
#include "path_order.h"
#include "platform/platform.h"
#include "text.h"

namespace {

// FILETIME counts 100 ns from 1601; 11644473600 seconds lie between 1601 and 1970.
constexpr std::uint64_t FILETIME_PER_SECOND = 10000000;
constexpr std::uint64_t SECONDS_1601_TO_1970 = 11644473600ULL;

// The file's size and modification time as the song cache keeps them (both 0
// when they cannot be read, or the time lies before 1970).
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
};

FileStamp stamp_of(const std::optional<platform::FileInfo>& info) {
    if (!info) return {};
    const std::uint64_t seconds = info->modified / FILETIME_PER_SECOND;
    if (seconds < SECONDS_1601_TO_1970) return {};
    return FileStamp{info->size, seconds - SECONDS_1601_TO_1970};
}

bool is_native_separator(char c) {
    return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator);
}

// The stamps of the scan's files, each asked of its folder held open: a file
// of a deep library costs one lookup of its name instead of a walk down its
// whole path. The files of one folder mostly follow each other in path order,
// so a folder is opened about once.
class StampReader {
public:
    StampReader() = default;
    StampReader(const StampReader&) = delete;
    StampReader& operator=(const StampReader&) = delete;
    ~StampReader() { close(); }

    FileStamp stamp(const std::string& text) {
        std::size_t cut = text.size();
        while (cut > 0 && !is_native_separator(text[cut - 1])) --cut;
        if (cut == 0 || cut == text.size()) return stamp_of(platform::file_info(path_from_utf8(text)));
        const std::string_view folder_text(text.data(), cut);
        if (folder_text != folder_text_) {
            close();
            folder_text_.assign(folder_text);
            folder_ = platform::open_folder(path_from_utf8(folder_text_));
        }
        // A folder that cannot be held open is asked about by the full path.
        if (!folder_) return stamp_of(platform::file_info(path_from_utf8(text)));
        return stamp_of(platform::file_info_in(*folder_, std::string_view(text).substr(cut)));
    }

private:
    void close() {
        if (folder_) platform::close_folder(*folder_);
        folder_.reset();
    }

    std::string folder_text_;
    std::optional<platform::OpenFolder> folder_;
};

// What opening the file tells: its song, with duration 0 when it cannot be played.
Song read_song_file(const std::filesystem::path& path, const std::string& text) {
    Song song{text, {}, {}, 0};
    std::optional<SongDecoder> decoder = open_song(path, 0);
    if (!decoder) {
        log("cannot play " + text);
        return song;
    }
    song.title = std::move(decoder->title);
    song.artist = std::move(decoder->artist);
    song.duration = frames_at_sample_rate(count_song_frames(*decoder), decoder->source_rate);
    if (song.duration == 0) log("cannot play " + text);
    return song;
}

} // namespace

std::vector<Song> read_station_songs(SongCache& cache, const std::vector<std::filesystem::path>& folders,
                                     const std::atomic<bool>& stop) {
    const FolderScan scan = scan_folders(folders, [&] { return stop.load(); });
    for (const std::string& folder : scan.unreadable_folders) log("cannot read folder " + folder);

    std::vector<Song> songs;
    songs.reserve(scan.files.size());
    StampReader stamps;
    for (std::size_t i = 0; i < scan.files.size(); ++i) {
        if (stop.load()) break;
        const std::string& text = scan.files[i];
        const FileStamp stamp = stamps.stamp(text);
        if (const SongCacheEntry* cached = find_cached_song_by_key(cache, scan.file_keys[i]);
            cached != nullptr && cached->size == stamp.size && cached->modified == stamp.modified) {
            if (cached->song.duration > 0) songs.push_back(cached->song);
            continue;
        }
        Song song = read_song_file(path_from_utf8(text), text);
        if (song.duration > 0) songs.push_back(song);
        insert_cached_song(cache, SongCacheEntry{stamp.size, stamp.modified, std::move(song)});
    }
    return songs;
}

std::vector<Song> cached_songs_under(const SongCache& cache, const std::vector<std::filesystem::path>& folders) {
    std::vector<std::string> folder_keys;
    folder_keys.reserve(folders.size());
    for (const std::filesystem::path& folder : folders) folder_keys.push_back(path_key(path_to_utf8(folder)));
    std::vector<Song> songs;
    for (const auto& item : cache.by_path) {
        const std::string& key = item.first;
        const SongCacheEntry& entry = item.second;
        if (entry.song.duration == 0) continue;
        const bool below = std::any_of(folder_keys.begin(), folder_keys.end(), [&](const std::string& folder) {
            return key.compare(0, folder.size(), folder) == 0;
        });
        if (below) songs.push_back(entry.song);
    }
    return songs;
}

void sort_songs_by_path(std::vector<Song>& songs) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) keys.emplace_back(path_key(songs[i].path), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Song> sorted;
    sorted.reserve(songs.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(songs[index]));
    songs = std::move(sorted);
}
