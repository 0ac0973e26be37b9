#include "memory_file.h"

MemoryFile parse_memory_file(std::string_view) { return {}; }
std::string format_memory_file(const MemoryFile&) { return {}; }
MemoryRead read_memory_file_at(const std::filesystem::path&) { return {}; }
MemoryFile read_memory_file() { return {}; }
MemoryFile load_memory() { return {}; }
std::string make_player_id() { return {}; }
void save_memory(const MemoryFile&) {}
bool save_memory_at(const MemoryFile&, const std::filesystem::path&) { return false; }
