#pragma once
// Station names from outside (typed in the menu, sent by a co-op peer): no
// control characters, no square brackets (names stand in the settings file's
// section headers), at most MAX_NAME_CHARS characters, no white space at
// either end.
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t MAX_NAME_CHARS = 40;

// False for U+0000..U+001F, U+007F..U+009F, '[' and ']'.
bool passes_name_filter(char32_t scalar);
// Keeps the first 40 characters that pass the filter, then trims; never fails.
// Invalid UTF-8 counts as U+FFFD.
std::string clean_name(std::string_view text);
// Appends the first `n` typed characters that pass the filter; no trimming.
void push_clean_name(std::string& name, std::string_view typed, std::size_t n);
