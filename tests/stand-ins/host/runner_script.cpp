/*
 * Turns the text of a key script into a flat list of steps, or into one error that names the line.
 * The parser cuts the text into lines, splits a line into words and picks a branch by the first
 * word; key names go through the name lookup, typed text through a mapping from characters to key
 * presses. Steps gather in one list as lines are read, and the first bad line gives up the whole
 * list, so a caller gets either the complete script or none of it.
 */
#include "runner_script.h"

#include <charconv>
#include <sstream>
#include <utility>

namespace palvohook {
namespace {

constexpr std::uint32_t SHIFT = 0x10;

struct Named {
    std::string_view name;
    std::uint32_t code;
};

constexpr Named NAMED_KEYS[] = {
    {"Back", 0x08},     {"Tab", 0x09},     {"Enter", 0x0D},  {"Shift", SHIFT}, {"Pause", 0x13},
    {"Esc", 0x1B},      {"Space", 0x20},   {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23},
    {"Home", 0x24},     {"Left", 0x25},    {"Up", 0x26},     {"Right", 0x27},  {"Down", 0x28},
    {"Insert", 0x2D},   {"Delete", 0x2E},
};

// Takes plain digits that fit 32 bits: "12x" leaves the end pointer at the x and 4294967296 sets
// an error, so both give nothing.
std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

ScriptStep step(ScriptStep::Kind kind, std::uint32_t value, std::string path = {}) {
    return ScriptStep{kind, value, std::move(path)};
}

// The presses that type `text`; false for a character no key here types.
bool type_steps(std::string_view text, std::vector<ScriptStep>& steps) {
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') {
            // A letter's key code is its capital, so 'c' gives 99 - 97 + 65 = 67, pressed without
            // Shift.
            steps.push_back(step(ScriptStep::Kind::press, static_cast<std::uint32_t>(c - 'a' + 'A')));
        } else if (c >= 'A' && c <= 'Z') {
            steps.push_back(step(ScriptStep::Kind::hold, SHIFT));
            steps.push_back(step(ScriptStep::Kind::press, static_cast<std::uint32_t>(c)));
            steps.push_back(step(ScriptStep::Kind::release, SHIFT));
        } else if ((c >= '0' && c <= '9') || c == ' ') {
            steps.push_back(step(ScriptStep::Kind::press, static_cast<std::uint32_t>(c)));
        } else {
            // Steps of the characters before this one stay in the list; the caller drops the whole
            // script on false.
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::uint32_t> key_code(std::string_view name) {
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return static_cast<std::uint32_t>(name[0]);
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<std::uint32_t>(name[0] - 'a' + 'A');
    for (const Named& key : NAMED_KEYS)
        if (key.name == name) return key.code;
    // A lone "F" has already matched as a letter. "F5" gives 0x70 + 5 - 1 = 0x74, while "F0" and
    // "F13" fall through to no key.
    if (name.size() >= 2 && name[0] == 'F')
        if (const auto n = number(name.substr(1)); n && *n >= 1 && *n <= 12) return 0x70 + *n - 1;
    return std::nullopt;
}

ParsedScript parse_key_script(std::string_view text) {
    std::vector<ScriptStep> steps;
    std::size_t line_number = 0;
    // With no newline left, end is the text's size and start moves one past it, which ends the
    // loop. Text that ends in a newline gives one more, empty line, which is skipped.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        ++line_number;
        // The word split would swallow a carriage return, but rest is cut from the line itself and
        // would carry it into a file name or typed text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto fail = [&](const std::string& why) {
            return ParsedScript{std::nullopt, "line " + std::to_string(line_number) + ": " + why};
        };
        const std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0].starts_with("#")) continue;
        const std::string& command = words[0];
        // Drops the one separator after the command and keeps further spaces, so "type  a" types a
        // space and then A's key. When no word follows, nothing is skipped: for the bare line
        // "type", a start of 5 in 4 characters would throw.
        const std::string rest = line.substr(line.find(command) + command.size() + (words.size() > 1 ? 1 : 0));
        if (command == "press" || command == "hold" || command == "release") {
            // A list of names is for press alone; hold and release take exactly one.
            if (words.size() < 2 || (command != "press" && words.size() != 2)) return fail(command + ": which key?");
            const auto kind = command == "press"  ? ScriptStep::Kind::press
                              : command == "hold" ? ScriptStep::Kind::hold
                                                  : ScriptStep::Kind::release;
            for (std::size_t i = 1; i < words.size(); ++i) {
                const auto code = key_code(words[i]);
                if (!code) return fail("no such key: " + words[i]);
                steps.push_back(step(kind, *code));
            }
        } else if (command == "type") {
            if (!type_steps(rest, steps)) return fail("type: only letters, digits and spaces: " + rest);
        } else if (command == "frames" || command == "wait") {
            const auto value = words.size() == 2 ? number(words[1]) : std::nullopt;
            if (!value) return fail(command + ": not a number: " + rest);
            steps.push_back(step(command == "frames" ? ScriptStep::Kind::frames : ScriptStep::Kind::wait, *value));
        } else if (command == "png") {
            // The words just prove that a name is there; the path comes from rest, so a name with
            // spaces stays whole.
            if (words.size() < 2) return fail("png: no file name");
            steps.push_back(step(ScriptStep::Kind::png, 0, rest));
        } else {
            return fail("unknown step " + command);
        }
    }
    return {std::move(steps), {}};
}

} // namespace palvohook
