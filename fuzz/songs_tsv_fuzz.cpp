// The songs.tsv line parser on any text: no crash, and a line it takes is
// written back in a form that reads as the same entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "song_cache.h"
#include "text.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto entry = parse_song_cache_line(line);
    if (!entry) return 0;
    const std::string written = format_song_cache_line(entry->size, entry->modified, entry->song);
    check(!written.empty() && written.back() == '\n');
    check(written.find('\n') == written.size() - 1);
    const auto again = parse_song_cache_line(std::string_view(written).substr(0, written.size() - 1));
    check(again.has_value());
    check(again->size == entry->size && again->modified == entry->modified);
    check(again->song.duration == entry->song.duration);
    check(again->song.path.size() == valid_utf8(entry->song.path).size());
    // The texts lose only what would break the line.
    check(again->song.title.find_first_of("\t\r\n") == std::string::npos);
    check(again->song.title.size() == valid_utf8(entry->song.title).size());
    return 0;
}
