#pragma once
// The folder scan: the MP3 and FLAC files of some folders and everything below
// them, in path order (path_order.h), which is the order of a station's songs.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Paths as UTF-8 text: a folder's path, one separator (none when it ends with
// one already), the entry's name.
struct FolderScan {
    std::vector<std::string> files;              // sorted by path order, without duplicates
    std::vector<std::string> unreadable_folders; // in the order the scan met them
    std::vector<std::string> file_keys;          // path_key of each file, made for the sort, for lookups
};

// Never fails. `cancel` is asked once before each folder is listed; a cancelled
// scan gives what it found until then, in the same form. Links and junctions
// to folders are scanned under their own path, except one that leads back to a
// folder it lies in (a loop), which is skipped.
FolderScan scan_folders(const std::vector<std::filesystem::path>& folders, const std::function<bool()>& cancel);

// True when STOP is set.
bool is_stop_requested();

// Whether a file name has the extension mp3 or flac, in any ASCII case: on
// the name as the system gives it (bytes or UTF-16 units), since only ASCII
// can match.
bool is_song_file_name(std::string_view name);
bool is_song_file_name(std::wstring_view name);
