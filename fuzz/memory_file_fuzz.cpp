// memory.tsv parsed, written and parsed again: the player id and every clock come
// back. The only change allowed is the CR that ends a name or id on the file's last
// line without LF, which the second read takes for a CR LF line end.
// Each input is tried twice: as the file's bytes, and read as a string of the
// format's own tokens, which reaches well-formed lines far sooner from an empty corpus.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "memory_file.h"

namespace {

std::string_view without_one_final_cr(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

bool holds_no_break(std::string_view text) {
    return text.find_first_of("\t\n\r") == std::string_view::npos;
}

void check(bool condition) {
    if (!condition) std::abort();
}

std::string from_tokens(const std::uint8_t* data, std::size_t size) {
    static constexpr std::string_view TOKENS[16] = {
        "player", "clock", "\t", "\n", "\r\n", "\r", "-", "+",
        "0", "7", "48000", "9223372036854775807", "9223372036854775808", "Jazz", " ", "\xC3\xA9",
    };
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += TOKENS[data[i] % 16];
    return text;
}

void round_trip(std::string_view text) {
    const MemoryFile first = parse_memory_file(text);
    const std::string written = format_memory_file(first);
    const MemoryFile second = parse_memory_file(written);

    check(!written.empty() && written.back() == '\n');
    check(second.player_id == without_one_final_cr(first.player_id));
    if (holds_no_break(first.player_id)) check(second.player_id == first.player_id);
    check(second.clocks.size() == first.clocks.size());
    for (std::size_t i = 0; i < first.clocks.size() && i < second.clocks.size(); ++i) {
        const SavedClock& before = first.clocks[i];
        const SavedClock& after = second.clocks[i];
        check(after.offset == before.offset);
        check(after.name == without_one_final_cr(before.name));
        if (holds_no_break(before.name)) check(after.name == before.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    round_trip(std::string_view(reinterpret_cast<const char*>(data), size));
    round_trip(from_tokens(data, size));
    return 0;
}
