/*
 * Keeps what is known of song files in a map and carries it to and from a text file of
 * TAB-separated lines. Loading splits the text into lines, parses each into an entry and files it
 * under the path_key of its path; lookups and inserts go through the same key. Inserting sets the
 * dirty flag, and saving does nothing without it.
 */
#include "song_cache.h"

#include <vector>

#include "config_text.h"
#include "host.h"
#include "path_order.h"
#include "platform/platform.h"
#include "text.h"

namespace {

// An optional "+", then decimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. With value 1844674407370955161 a digit 5
        // still fits and gives UINT64_MAX; a digit 6 lowers the bound to ...160 and the text is
        // refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// TAB, LF and CR would break the line apart.
std::string field_text(std::string_view text) {
    std::string out = valid_utf8(text);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

} // namespace

std::string format_song_cache_line(std::uint64_t size, std::uint64_t modified, const Song& song) {
    std::string line = std::to_string(size);
    line += '\t';
    line += std::to_string(modified);
    line += '\t';
    line += std::to_string(song.duration);
    line += '\t';
    // Windows file names hold no TAB, LF or CR; other systems' may, and such a
    // name must not break the file's lines either.
    line += field_text(song.path);
    line += '\t';
    line += field_text(song.title);
    line += '\t';
    line += field_text(song.artist);
    line += '\n';
    return line;
}

std::optional<SongCacheEntry> parse_song_cache_line(std::string_view line) {
    std::string_view fields[6];
    std::size_t count = 0;
    std::size_t start = 0;
    // Cuts at most six fields. A line with fewer is refused below, while text after a sixth TAB is
    // ignored. Empty fields count, so a song without title or artist still parses; an empty number
    // does not.
    while (count < 6) {
        const std::size_t tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count < 6) return std::nullopt;
    const auto size = parse_number(fields[0]);
    const auto modified = parse_number(fields[1]);
    const auto duration = parse_number(fields[2]);
    if (!size || !modified || !duration) return std::nullopt;
    return SongCacheEntry{*size, *modified,
                          Song{std::string(fields[3]), std::string(fields[4]), std::string(fields[5]), *duration}};
}

SongCache load_song_cache(const std::filesystem::path& path) {
    SongCache cache;
    platform::FileBytes file = platform::read_whole_file(path);
    // The whole file is checked once here, so the fields cut from it at ASCII TABs are valid UTF-8
    // too.
    if (file.error != platform::FileError::none || !is_valid_utf8(file.bytes)) return cache;
    const std::string_view text = file.bytes;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Accepts CR LF line ends. A last line without LF keeps its CR, as part of the artist.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A line that does not parse is passed over and the rest still load. Of two lines with the
        // same path key, the later one wins.
        if (auto entry = parse_song_cache_line(line)) {
            std::string key = path_key(entry->song.path);
            cache.by_path.insert_or_assign(std::move(key), std::move(*entry));
        }
    }
    return cache;
}

bool save_song_cache(SongCache& cache, const std::filesystem::path& path) {
    if (!cache.dirty) return true;
    cache.dirty = false;
    std::string text;
    for (const auto& [key, entry] : cache.by_path) text += format_song_cache_line(entry.size, entry.modified, entry.song);
    if (platform::write_whole_file(path, text)) return true;
    log("cannot write " + path_to_utf8(path) + ": " + platform::last_error_text());
    return false;
}

const SongCacheEntry* find_cached_song(const SongCache& cache, std::string_view path) {
    return find_cached_song_by_key(cache, path_key(path));
}

const SongCacheEntry* find_cached_song_by_key(const SongCache& cache, const std::string& key) {
    const auto found = cache.by_path.find(key);
    // The pointer leads into the map. It survives the insertion of other paths, but inserting the
    // same path overwrites the entry it points to.
    return found == cache.by_path.end() ? nullptr : &found->second;
}

void insert_cached_song(SongCache& cache, SongCacheEntry entry) {
    // The key is made before the entry, and the path within it, is moved from.
    std::string key = path_key(entry.song.path);
    cache.by_path.insert_or_assign(std::move(key), std::move(entry));
    cache.dirty = true;
}
