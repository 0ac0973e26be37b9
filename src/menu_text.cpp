#include "menu_text.h"

#include <vector>

#include "config_text.h"
#include "text.h"
#include "utf8_lossy.h"

namespace {

std::vector<char32_t> scalars_of(std::string_view text) {
    std::vector<char32_t> scalars;
    for (std::size_t i = 0; i < text.size();) scalars.push_back(next_scalar_lossy(text, i));
    return scalars;
}

std::string utf8_of(const std::vector<char32_t>& scalars) {
    std::string out;
    for (const char32_t scalar : scalars) append_utf8(out, scalar);
    return out;
}

std::string reversed(std::string_view text) {
    std::vector<char32_t> scalars = scalars_of(text);
    std::vector<char32_t> back(scalars.rbegin(), scalars.rend());
    return utf8_of(back);
}

} // namespace

float char_width_factor(char32_t c) {
    switch (c) {
    case U'!': case U'\'': case U',': case U'.': case U':': case U';': case U'|':
    case U'I': case U'i': case U'j': case U'l':
        return 0.27f;
    case U' ': case U'(': case U')': case U'-': case U'/': case U'[': case U']': case U'\\':
    case U'f': case U'r': case U't':
        return 0.37f;
    case U'%': case U'@': case U'M': case U'W': case U'm': case U'w':
        return 0.91f;
    default:
        break;
    }
    if (c == U'&' || (c >= U'A' && c <= U'Z')) return 0.69f;
    if (c >= 0x2E80) return 1.02f;
    return 0.57f;
}

float measure_text(std::string_view text, float size) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < text.size();) sum += char_width_factor(next_scalar_lossy(text, i));
    return sum * size;
}

std::string fit_text(std::string_view text, float max_width, float size) {
    if (max_width >= measure_text(text, size)) return std::string(text);
    const float avail = max_width - measure_text("...", size);
    std::vector<char32_t> kept;
    float sum = 0.0f;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t scalar = next_scalar_lossy(text, i);
        sum += char_width_factor(scalar) * size;
        if (!(avail >= sum)) break;
        kept.push_back(scalar);
    }
    while (!kept.empty() && is_white_space(kept.back())) kept.pop_back();
    return utf8_of(kept) + "...";
}

std::string fit_text_tail(std::string_view text, float max_width, float size) {
    return reversed(fit_text(reversed(text), max_width, size));
}
