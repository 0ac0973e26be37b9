#include "memory_file.h"

#include <charconv>
#include <limits>

#include "folders.h"
#include "hash.h"
#include "host.h"
#include "platform/platform.h"
#include "text.h"

namespace {

std::filesystem::path memory_path() {
    return data_dir() / "memory.tsv";
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t end = text.find(separator);
        if (end == std::string_view::npos) {
            parts.push_back(text);
            return parts;
        }
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
}

// An optional sign, then one or more ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_offset(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude of the most negative value is one more than the largest positive one.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

template <typename Integer>
std::string decimal(Integer value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

MemoryFile parse_memory_file(std::string_view text) {
    MemoryFile memory;
    std::vector<std::string_view> lines = split(text, '\n');
    // Every line but the last ended with LF; only those lose a CR before it.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].empty() && lines[i].back() == '\r') lines[i].remove_suffix(1);
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> fields = split(line, '\t');
        if (fields.size() == 2 && fields[0] == "player") {
            memory.player_id = std::string(fields[1]);
        } else if (fields.size() == 3 && fields[0] == "clock") {
            if (const auto offset = parse_offset(fields[1]))
                memory.clocks.push_back(SavedClock{std::string(fields[2]), *offset});
        }
    }
    return memory;
}

std::string format_memory_file(const MemoryFile& memory) {
    std::string text = "player\t" + memory.player_id + "\n";
    for (const SavedClock& clock : memory.clocks) {
        text += "clock\t";
        text += decimal(clock.offset);
        text += '\t';
        text += clock.name;
        text += '\n';
    }
    return text;
}

MemoryRead read_memory_file_at(const std::filesystem::path& path) {
    const platform::FileBytes file = platform::read_whole_file(path);
    if (file.error == platform::FileError::not_found) return MemoryRead{MemoryFile{}, false};
    if (file.error != platform::FileError::none || !is_valid_utf8(file.bytes)) return MemoryRead{std::nullopt, true};
    return MemoryRead{parse_memory_file(file.bytes), true};
}

MemoryFile read_memory_file() {
    MemoryRead read = read_memory_file_at(memory_path());
    if (read.memory) return std::move(*read.memory);
    MemoryFile unreadable;
    unreadable.keep_file = true;
    return unreadable;
}

MemoryFile load_memory_at(const std::filesystem::path& path) {
    MemoryRead read = read_memory_file_at(path);
    if (!read.memory) {
        // Taken as missing, it would be replaced by a new id without its clocks, and
        // every station's id would change for good; a session id changes them only now.
        log("cannot read " + path_to_utf8(path) +
            ": using a player id for this session only, the file is kept as it is");
        MemoryFile session;
        session.player_id = make_player_id();
        session.keep_file = true;
        return session;
    }
    MemoryFile memory = std::move(*read.memory);
    if (memory.player_id.empty()) {
        memory.player_id = make_player_id();
        (void)save_memory_at(memory, path);
    }
    return memory;
}

MemoryFile load_memory() {
    return load_memory_at(memory_path());
}

std::string make_player_id() {
    // The nanoseconds since 1970 in decimal, written as seconds and nine digits of
    // nanoseconds so that no 128-bit arithmetic is needed; 0 before 1970.
    const platform::WallTime now = platform::wall_clock();
    std::string text = "0";
    if (now.seconds >= 0) {
        const std::uint64_t seconds = static_cast<std::uint64_t>(now.seconds) + now.nanoseconds / 1000000000u;
        const std::string nanos = decimal(now.nanoseconds % 1000000000u);
        text = seconds == 0 ? nanos : decimal(seconds) + std::string(9 - nanos.size(), '0') + nanos;
    }
    text += decimal(platform::current_process_id());
    return hex16(hash64(text));
}

void save_memory(const MemoryFile& memory) {
    (void)save_memory_at(memory, memory_path());
}

bool save_memory_at(const MemoryFile& memory, const std::filesystem::path& path) {
    if (memory.keep_file) return false;
    // Through memory.part and a rename: a write cut short must never leave a
    // file without the player id, which every station's id comes from.
    const std::filesystem::path part = std::filesystem::path(path).replace_extension("part");
    return platform::write_whole_file(part, format_memory_file(memory)) && platform::rename_replace(part, path);
}
