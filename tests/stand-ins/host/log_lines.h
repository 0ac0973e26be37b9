#pragma once
// The stand-in host's log as a test reads it, through the control interface.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "palvohook_control.h"

namespace palvohook_test {

// Every line logged since the last reset, in order (each cut at 4095 bytes).
inline std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        std::string line(4096, '\0');
        const int length = palvohook_log_line(i, line.data(), line.size());
        if (length < 0) continue;
        line.resize(std::min(static_cast<std::size_t>(length), line.size() - 1));
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace palvohook_test
