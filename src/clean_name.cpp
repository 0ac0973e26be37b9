/*
 * Both functions decode one scalar at a time, drop what the filter refuses and append the rest as
 * UTF-8, so their limits count kept characters, not bytes.
 */
#include "clean_name.h"

#include "config_text.h"
#include "text.h"
#include "utf8_lossy.h"

bool passes_name_filter(char32_t scalar) {
    if (scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F)) return false;
    return scalar != U'[' && scalar != U']';
}

std::string clean_name(std::string_view text) {
    std::string kept;
    std::size_t count = 0;
    // The cut at 40 comes before the trim: leading white space counts.
    for (std::size_t i = 0; i < text.size() && count < MAX_NAME_CHARS;) {
        const char32_t scalar = next_scalar_lossy(text, i);
        if (!passes_name_filter(scalar)) continue;
        append_utf8(kept, scalar);
        ++count;
    }
    // Trimming can leave fewer than 40 characters, or an empty name.
    return std::string(trim(kept));
}

void push_clean_name(std::string& name, std::string_view typed, std::size_t n) {
    std::size_t count = 0;
    // Characters already in `name` do not count towards `n`.
    for (std::size_t i = 0; i < typed.size() && count < n;) {
        const char32_t scalar = next_scalar_lossy(typed, i);
        if (!passes_name_filter(scalar)) continue;
        append_utf8(name, scalar);
        ++count;
    }
}
