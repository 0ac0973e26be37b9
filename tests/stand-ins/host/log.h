#pragma once
// The host's log and its notifications. Log lines come from any thread of
// the plug-in at once; each may also go to a file, flushed line by line, so
// a test can read it after the process has ended. PALVOHOOK_LOG_DELAY="MS:TEXT"
// holds the logging thread MS milliseconds in logLine for the first line that
// contains TEXT.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace palvohook {

void add_log_line(std::string_view text);
std::size_t log_count();
std::optional<std::string> log_line(std::size_t index);
// Empty: no file. False when the file cannot be opened for appending.
bool set_log_file(std::string_view utf8_path);

void add_notification(std::string_view text);
std::size_t notification_count();
std::optional<std::string> notification(std::size_t index);

// Lines that contained PALVOHOOK_LOG_DELAY's text, counted before the first is held.
std::size_t held_log_lines();

// Clears both records; the log file goes back to PALVOHOOK_LOG_FILE.
void reset_log();

} // namespace palvohook
