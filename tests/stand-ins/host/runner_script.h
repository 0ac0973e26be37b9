#pragma once
// The key script of palvohook-run --keys: what a player presses, frame by
// frame, and which frames are written as pictures. One step a line:
//   press NAME...   each key down and up, then one frame (names: a letter or
//                   digit, Up, Down, Left, Right, Enter, Esc, Back, Space,
//                   Shift, Tab, Home, End, PageUp, PageDown, Insert, Delete,
//                   Pause, F1 to F12)
//   type TEXT       letters, digits and spaces as presses (capitals with Shift)
//   hold NAME / release NAME   a key down or up, then one frame
//   frames N        N frames without keys
//   wait MS         frames at the runner's rate for MS milliseconds
//   png FILE        the last frame as a PNG at the client size
// Blank lines and lines starting with # are skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvohook {

struct ScriptStep {
    enum class Kind { press, hold, release, frames, wait, png };
    Kind kind = Kind::frames;
    std::uint32_t value = 0; // the key's virtual-key code, a frame count or milliseconds
    std::string path;        // png
    friend bool operator==(const ScriptStep&, const ScriptStep&) = default;
};

struct ParsedScript {
    std::optional<std::vector<ScriptStep>> steps;
    std::string error; // with the line number, set when steps is empty
};

ParsedScript parse_key_script(std::string_view text);
std::optional<std::uint32_t> key_code(std::string_view name);

} // namespace palvohook
