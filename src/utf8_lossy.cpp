/*
 * Decodes bytes with one shared index: utf8_lossy loops until it reaches the end, and each
 * next_scalar_lossy call moves it at least one byte, so the loop ends on any input.
 */
#include "utf8_lossy.h"

#include "text.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

} // namespace

// Needs i < bytes.size(), since the lead byte is read unchecked.
char32_t next_scalar_lossy(std::string_view bytes, std::size_t& i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // The well-formed ranges of the second byte by lead byte; later bytes are 80..BF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t scalar = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        // E0 80..9F would be overlong (below U+0800); ED A0..BF would be surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        // Likewise F0 80..8F is overlong, and F4 90..BF exceeds U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        return REPLACEMENT;
    }
    std::size_t k = 1;
    for (; k < length; ++k) {
        if (i + k >= bytes.size()) break;
        const unsigned char byte = at(i + k);
        // The failing byte is not consumed: E2 82 41 stops at k = 2, giving one U+FFFD, then 'A'.
        if (!(k == 1 ? is_continuation(byte, low, high) : is_continuation(byte))) break;
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    i += k; // a cut-off sequence is one maximal subpart: one replacement for all of it
    return k == length ? scalar : REPLACEMENT;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first guess: one bad byte grows to three.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) append_utf8(out, next_scalar_lossy(bytes, i));
    return out;
}
