/*
 * Trims and lower-cases UTF-8 text by looking up one code point at a time in Unicode tables. Both
 * table lookups are binary searches, so the tables must be sorted by code and their ranges must
 * not overlap. Trimming and the final-sigma test also walk backwards, which needs a search for
 * where the previous code point starts. Bytes that do not decode end such a walk, and lower-casing
 * copies them unchanged. Nothing is kept between calls.
 */
#include "config_text.h"

#include "text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace {

// Both ends belong to the range.
struct CodeRange {
    char32_t first;
    char32_t last;
};
struct LowerSingle {
    char32_t code;
    char32_t lower;
};
// Only the first `length` entries of `lower` count.
struct LowerMulti {
    char32_t code;
    std::uint8_t length;
    char32_t lower[3];
};

#include "unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
    const auto* const end = std::end(table);
    // Finds the first range that starts after cp, so only the one before it can hold cp. With
    // ranges 9-13 and 32-32, cp 20 lands on the second; the first ends at 13, so the answer is no.
    const auto* const it = std::upper_bound(std::begin(table), end, cp,
                                            [](char32_t value, const CodeRange& range) { return value < range.first; });
    return it != std::begin(table) && cp <= std::prev(it)->last;
}

template <typename Entry, std::size_t N>
const Entry* find_code(const Entry (&table)[N], char32_t cp) {
    const auto* const it = std::lower_bound(std::begin(table), std::end(table), cp,
                                            [](const Entry& entry, char32_t value) { return entry.code < value; });
    // The search may stop at the next higher code or at the end of the table, so both are checked.
    return it != std::end(table) && it->code == cp ? it : nullptr;
}

// The start of the code point that ends just before `end`, when it is valid.
std::optional<Utf8Sequence> decode_before(std::string_view text, std::size_t end, std::size_t& start) {
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        const Utf8Sequence d = decode_utf8_at(text, end - back);
        // The length must match too, so that the sequence ends exactly at `end`. After a two-byte
        // character, one byte back is a lone continuation byte and fails; two bytes back succeeds.
        if (d.valid && d.length == back) {
            start = end - back;
            return d;
        }
    }
    return std::nullopt;
}

bool is_cased(char32_t cp) {
    return in_ranges(UNICODE_CASED, cp);
}

bool is_case_ignorable(char32_t cp) {
    return in_ranges(UNICODE_CASE_IGNORABLE, cp);
}

// The Final_Sigma context of the character at [start, end): a cased letter
// before it and none after it, case-ignorable characters skipped on both sides.
// A character that is both (U+0345) is skipped, as common libraries do.
bool at_word_end(std::string_view text, std::size_t start, std::size_t end) {
    bool cased_before = false;
    // The nearest character that is not case-ignorable decides; an undecodable byte ends the
    // search like the start of the text.
    for (std::size_t at = start; at > 0;) {
        std::size_t previous = 0;
        const auto d = decode_before(text, at, previous);
        if (!d) break;
        if (!is_case_ignorable(d->cp)) {
            cased_before = is_cased(d->cp);
            break;
        }
        at = previous;
    }
    if (!cased_before) return false;
    for (std::size_t at = end; at < text.size();) {
        const Utf8Sequence d = decode_utf8_at(text, at);
        if (!d.valid) break;
        if (!is_case_ignorable(d.cp)) return !is_cased(d.cp);
        at += d.length;
    }
    return true;
}

} // namespace

bool is_white_space(char32_t code_point) {
    return in_ranges(UNICODE_WHITE_SPACE, code_point);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Sequence d = decode_utf8_at(text, begin);
        if (!d.valid || !is_white_space(d.cp)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = 0;
        const auto d = decode_before(text, end, start);
        if (!d || start < begin || !is_white_space(d->cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view strip_leading_bom(std::string_view text) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    while (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());
    return text;
}

// The order matters: U+FEFF is not white space, so trimming first would leave it in place, along
// with any spaces behind it.
std::string_view trimmed_line(std::string_view line) {
    return trim(strip_leading_bom(line));
}

std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence d = decode_utf8_at(text, i);
        if (!d.valid) {
            // Only one byte is passed over, so decoding resumes at the very next one.
            out += text[i++];
            continue;
        }
        if (d.cp < 0x80) {
            out += static_cast<char>(d.cp >= 'A' && d.cp <= 'Z' ? d.cp + ('a' - 'A') : d.cp);
        } else if (const LowerSingle* sigma = find_code(UNICODE_FINAL_SIGMA, d.cp);
                   sigma != nullptr && at_word_end(text, i, i + d.length)) {
            // Tested before the general tables, since sigma has an ordinary lower-case form as
            // well, used when it does not end a word.
            append_utf8(out, sigma->lower);
        } else if (const LowerMulti* multi = find_code(UNICODE_LOWER_MULTI, d.cp)) {
            // One character may become several, as U+0130 becomes "i" and U+0307, so the result
            // can be longer than the input.
            for (std::size_t k = 0; k < multi->length; ++k) append_utf8(out, multi->lower[k]);
        } else if (const LowerSingle* single = find_code(UNICODE_LOWER_SINGLE, d.cp)) {
            append_utf8(out, single->lower);
        } else {
            out.append(text.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}

// Bytes of multi-byte UTF-8 characters lie above the ASCII range, so they pass through intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}
