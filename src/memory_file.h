#pragma once
// memory.tsv: the player id and the saved station clocks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SavedClock {
    std::string name;
    std::int64_t offset = 0;

    friend bool operator==(const SavedClock&, const SavedClock&) = default;
};

struct MemoryFile {
    std::string player_id; // empty: none
    std::vector<SavedClock> clocks;
    // The file exists but could not be read: it is never written while this holds,
    // so its player id and clocks survive.
    bool keep_file = false;
};

// The file's text parsed; never fails (bad lines are skipped).
MemoryFile parse_memory_file(std::string_view text);
// The file's text as written.
std::string format_memory_file(const MemoryFile& memory);

// Reading the file: the parsed file (empty when there is no file), or none when
// it exists but cannot be read (then it must not be replaced).
struct MemoryRead {
    std::optional<MemoryFile> memory;
    bool exists = false;
};
MemoryRead read_memory_file_at(const std::filesystem::path& path);
// The file in data_dir(); one that cannot be read gives an empty memory with keep_file set.
MemoryFile read_memory_file();
// The worker's start: read the file, and when it has no player id make one and
// save it; a file that cannot be read gets a player id for this run only.
MemoryFile load_memory_at(const std::filesystem::path& path);
MemoryFile load_memory();

std::string make_player_id();
// Writes the whole file to memory.part beside it and renames that onto it; a
// failure is ignored. Nothing is written while keep_file holds.
void save_memory(const MemoryFile& memory);
bool save_memory_at(const MemoryFile& memory, const std::filesystem::path& path);
