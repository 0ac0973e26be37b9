/*
 * Turns counts, lengths, volumes and paths into the texts of the menu, with volume_text built on
 * decimal_text.
 */
#include "menu_format.h"

#include <charconv>

#include "text.h"

namespace {

// 48000 frames a second times 60.
constexpr std::uint64_t FRAMES_PER_MINUTE = 2880000;
constexpr std::uint64_t FRAMES_PER_HOUR = 172800000;

} // namespace

std::string song_count_text(std::uint64_t count) {
    return count == 1 ? std::string("1 song") : std::to_string(count) + " songs";
}

// 187200000 frames are 65 minutes, shown as "1 h 5 min"; the remainder by 60 takes out the hours
// already shown.
std::string length_text(std::uint64_t frames) {
    if (frames < FRAMES_PER_HOUR) return std::to_string(frames / FRAMES_PER_MINUTE) + " min";
    return std::to_string(frames / FRAMES_PER_HOUR) + " h " + std::to_string((frames / FRAMES_PER_MINUTE) % 60) + " min";
}

std::string decimal_text(float value) {
    // Fixed notation with no precision is the shortest form that reads back
    // as the same float, and never has an exponent.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return "0";
    std::string text(buffer, result.ptr);
    // Negative zero would otherwise keep its sign and volume_text would show "-0 dB".
    if (text == "-0") text = "0";
    return text;
}

std::string volume_text(float volume) {
    std::string text = decimal_text(volume);
    // decimal_text returns at least "0", so there is a first character to look at.
    if (text.front() != '-') text.insert(text.begin(), '+');
    return text + " dB";
}

std::string path_display_text(const std::filesystem::path& path) {
    return valid_utf8(path_to_utf8(path));
}
