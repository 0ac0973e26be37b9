#pragma once
// Text rules of the settings file: Unicode white space and the
// full Unicode lower-case mapping (from tables generated out of the Unicode
// character database at build time).
#include <string>
#include <string_view>

#include "text.h" // is_valid_utf8
bool is_white_space(char32_t code_point);

// The text without Unicode White_Space at either end. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim(std::string_view text);
// The text without the U+FEFF characters at its start.
std::string_view strip_leading_bom(std::string_view text);
// strip_leading_bom, then trim: how every line of the file is looked at.
std::string_view trimmed_line(std::string_view line);

// The full lower-case mapping of every character, with the final-sigma rule;
// bytes that are not valid UTF-8 are kept as they are.
std::string lower_case(std::string_view text);
// ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);
