/*
 * Converts between UTF-8 and UTF-16 and builds paths from UTF-8 and back. The UTF-8 readers step
 * through the text with one strict decoder, which reports length 1 for a bad sequence, so their
 * loops move on and pick up again at the next byte. Code points are written back through a single
 * encoder, which does no checking of its own.
 */
#include "text.h"

#include <cstdint>

// The caller must pass i < text.size(), as the lead byte is read without a check.
Utf8Sequence decode_utf8_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length. The bytes C0 80 decode to 0, which is below
    // 0x80, and so are refused as an overlong form.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; min = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; min = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; min = 0x10000; }
    else return {};
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // the text.
    if (i + length > text.size()) return {};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length, true};
}

// Expects a code point up to U+10FFFF that is no surrogate; the callers here replace anything else
// with U+FFFD first.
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

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence d = decode_utf8_at(text, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: a UTF-8 sequence never gives more UTF-16 units than it has bytes, and
    // an invalid byte gives one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence d = decode_utf8_at(text, i);
        const char32_t cp = d.valid ? d.cp : 0xFFFD;
        i += d.length;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D, its lower ten
            // bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only together with a low one right behind it. Otherwise just
        // this unit is replaced, and the next is looked at on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // U+FFFD takes three bytes, so each replaced byte makes the text two longer; the extra 8
    // covers four of them before the string has to grow.
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence d = decode_utf8_at(text, i);
        append_utf8(out, d.valid ? d.cp : 0xFFFD);
        i += d.length;
    }
    return out;
}

// The standard library's own conversions throw on text that is not valid
// Unicode (a file name with an unpaired surrogate on Windows, stray bytes);
// these never do: invalid parts become U+FFFD where the path is wide, and stay
// as they are where the path holds bytes.
std::filesystem::path path_from_utf8(std::string_view text) {
    using Native = std::filesystem::path::string_type;
    // The width of the native character picks the branch at compile time: two-byte units need a
    // conversion, others are copied.
    if constexpr (sizeof(Native::value_type) == sizeof(char16_t)) {
        const std::u16string wide = utf8_to_utf16(text);
        return std::filesystem::path(Native(wide.begin(), wide.end()));
    } else {
        return std::filesystem::path(Native(text.begin(), text.end()));
    }
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const auto& native = path.native();
    if constexpr (sizeof(native[0]) == sizeof(char16_t)) {
        return utf16_to_utf8(std::u16string(native.begin(), native.end()));
    } else {
        return std::string(native.begin(), native.end());
    }
}
