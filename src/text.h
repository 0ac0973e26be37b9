#pragma once
// UTF-8 / UTF-16 conversion and paths from UTF-8 text.
#include <filesystem>
#include <string>
#include <string_view>

// One UTF-8 sequence at text[i]; not valid for bytes that are no valid
// sequence (overlong forms, surrogates and values above U+10FFFF included),
// and then length 1.
struct Utf8Sequence {
    char32_t cp = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Sequence decode_utf8_at(std::string_view text, std::size_t i);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);

std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// A path from UTF-8 text and back, never through the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
