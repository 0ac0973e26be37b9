#include "config_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};
struct LowerSingle {
    char32_t code;
    char32_t lower;
};
struct LowerMulti {
    char32_t code;
    std::uint8_t length;
    char32_t lower[3];
};

#include "unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t cp) {
    const auto* const end = std::end(table);
    const auto* const it = std::upper_bound(std::begin(table), end, cp,
                                            [](char32_t value, const CodeRange& range) { return value < range.first; });
    return it != std::begin(table) && cp <= std::prev(it)->last;
}

template <typename Entry, std::size_t N>
const Entry* find_code(const Entry (&table)[N], char32_t cp) {
    const auto* const it = std::lower_bound(std::begin(table), std::end(table), cp,
                                            [](const Entry& entry, char32_t value) { return entry.code < value; });
    return it != std::end(table) && it->code == cp ? it : nullptr;
}

// One UTF-8 sequence at text[i], or none when the bytes there are not a valid
// one (overlong forms, surrogates and values above U+10FFFF included).
struct Decoded {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = false;
};

Decoded decode(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return {};
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length, true};
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The start of the code point that ends just before `end`, when it is valid.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end, std::size_t& start) {
    for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
        const Decoded d = decode(text, end - back);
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
        const Decoded d = decode(text, at);
        if (!d.valid) break;
        if (!is_case_ignorable(d.cp)) return !is_cased(d.cp);
        at += d.length;
    }
    return true;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

bool is_white_space(char32_t code_point) {
    return in_ranges(UNICODE_WHITE_SPACE, code_point);
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode(text, begin);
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

std::string_view trimmed_line(std::string_view line) {
    return trim(strip_leading_bom(line));
}

std::string lower_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (!d.valid) {
            out += text[i++];
            continue;
        }
        if (d.cp < 0x80) {
            out += static_cast<char>(d.cp >= 'A' && d.cp <= 'Z' ? d.cp + ('a' - 'A') : d.cp);
        } else if (const LowerSingle* sigma = find_code(UNICODE_FINAL_SIGMA, d.cp);
                   sigma != nullptr && at_word_end(text, i, i + d.length)) {
            append_utf8(out, sigma->lower);
        } else if (const LowerMulti* multi = find_code(UNICODE_LOWER_MULTI, d.cp)) {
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

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}
