#pragma once
// The menu's texts made from numbers and paths.
#include <cstdint>
#include <filesystem>
#include <string>

// "1 song" for exactly one, else "{} songs" (zero included).
std::string song_count_text(std::uint64_t count);
// A length in 48 kHz frames: "{} min" below one hour, else "{} h {} min"; whole
// minutes, rounded down.
std::string length_text(std::uint64_t frames);
// The shortest decimal form of the float, without exponent ("-5", "2.5").
std::string decimal_text(float value);
// The volume as the settings row shows it: always signed, then " dB" ("+0 dB").
std::string volume_text(float volume);
// A path as display text: the whole path, invalid characters replaced by U+FFFD.
std::string path_display_text(const std::filesystem::path& path);
