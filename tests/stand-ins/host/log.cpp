#include "log.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace palvohook {
namespace {

constexpr const char* LOG_FILE_VARIABLE = "PALVOHOOK_LOG_FILE";
constexpr const char* LOG_DELAY_VARIABLE = "PALVOHOOK_LOG_DELAY";

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::filesystem::path log_file_from_environment() {
    const char* value = std::getenv(LOG_FILE_VARIABLE);
    return value == nullptr ? std::filesystem::path() : path_from_utf8(value);
}

// "MS:TEXT": the first line that contains TEXT is held MS milliseconds before
// it is recorded and logLine returns, as a host that writes to a slow disk
// would hold the thread that logs.
struct LogDelay {
    std::chrono::milliseconds wait{0};
    std::string text;
};

std::optional<LogDelay> log_delay_from_environment() {
    const char* value = std::getenv(LOG_DELAY_VARIABLE);
    if (value == nullptr) return std::nullopt;
    const std::string_view text = value;
    const std::size_t colon = text.find(':');
    unsigned ms = 0;
    if (colon == std::string_view::npos ||
        std::from_chars(text.data(), text.data() + colon, ms).ptr != text.data() + colon)
        return std::nullopt;
    return LogDelay{std::chrono::milliseconds(ms), std::string(text.substr(colon + 1))};
}

std::atomic<std::size_t> HELD_LINES{0};

void hold_if_delayed(std::string_view line) {
    static const std::optional<LogDelay> delay = log_delay_from_environment();
    if (delay && !delay->text.empty() && line.find(delay->text) != std::string_view::npos &&
        HELD_LINES.fetch_add(1) == 0)
        std::this_thread::sleep_for(delay->wait);
}

struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
    std::vector<std::string> notifications;
    std::filesystem::path file = log_file_from_environment();
};

Log& log() {
    static Log* value = new Log;
    return *value;
}

// Opened per line, so the file is never held open between lines and a test
// may read, move or delete it at any time.
bool append(const std::filesystem::path& file, std::string_view line) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.put('\n');
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

void add_log_line(std::string_view text) {
    hold_if_delayed(text); // before the lock: other threads log meanwhile
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.lines.emplace_back(text);
    // Under the lock, so the file keeps the record's order.
    if (!l.file.empty()) append(l.file, text);
}

std::size_t held_log_lines() {
    return HELD_LINES.load();
}

std::size_t log_count() {
    Log& l = log();
    std::lock_guard guard(l.lock);
    return l.lines.size();
}

std::optional<std::string> log_line(std::size_t index) {
    Log& l = log();
    std::lock_guard guard(l.lock);
    if (index >= l.lines.size()) return std::nullopt;
    return l.lines[index];
}

bool set_log_file(std::string_view utf8_path) {
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.file = path_from_utf8(utf8_path);
    if (l.file.empty()) return true;
    const bool usable = static_cast<bool>(std::ofstream(l.file, std::ios::binary | std::ios::app));
    if (!usable) l.file.clear();
    return usable;
}

void add_notification(std::string_view text) {
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.notifications.emplace_back(text);
}

std::size_t notification_count() {
    Log& l = log();
    std::lock_guard guard(l.lock);
    return l.notifications.size();
}

std::optional<std::string> notification(std::size_t index) {
    Log& l = log();
    std::lock_guard guard(l.lock);
    if (index >= l.notifications.size()) return std::nullopt;
    return l.notifications[index];
}

void reset_log() {
    Log& l = log();
    std::lock_guard guard(l.lock);
    l.lines.clear();
    l.notifications.clear();
    l.file = log_file_from_environment();
}

} // namespace palvohook
