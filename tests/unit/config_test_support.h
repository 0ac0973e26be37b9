#pragma once
// Helpers of the settings tests: a temporary folder, the files in it, the
// USERPROFILE variable and the log lines and notifications written meanwhile.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "config.h"
#include "host/palvohook_control.h"
#include "platform/platform.h"
#include "text.h"

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = base / ("palvoradio-test-" + std::to_string(platform::current_process_id()) + "-" +
                            std::to_string(counter.fetch_add(1)));
            if (std::filesystem::create_directory(path_)) break;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / path_from_utf8(name); }

private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or none when it cannot be opened as a file.
inline std::optional<std::string> read_bytes(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets USERPROFILE (or removes it, for none) and restores the previous value.
class UserProfile {
public:
    explicit UserProfile(const std::optional<std::string>& value) : previous_(platform::get_env("USERPROFILE")) {
        if (value) platform::set_env("USERPROFILE", *value);
        else platform::unset_env("USERPROFILE");
    }
    ~UserProfile() {
        if (previous_) platform::set_env("USERPROFILE", *previous_);
        else platform::unset_env("USERPROFILE");
    }
    UserProfile(const UserProfile&) = delete;
    UserProfile& operator=(const UserProfile&) = delete;

private:
    std::optional<std::string> previous_;
};

// The log lines and notifications the stand-in host (loaded by the unit
// tests) recorded since construction or the last mark().
class HostOutput {
public:
    HostOutput() { mark(); }
    void mark() {
        log_start_ = palvohook_log_count();
        notification_start_ = palvohook_notification_count();
    }
    std::vector<std::string> logs() const {
        return texts(log_start_, palvohook_log_count(), palvohook_log_line);
    }
    std::vector<std::string> notifications() const {
        return texts(notification_start_, palvohook_notification_count(), palvohook_notification);
    }

private:
    static std::vector<std::string> texts(std::size_t from, std::size_t to, int (*get)(std::size_t, char*, std::size_t)) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < to; ++i) {
            std::string text(4096, '\0');
            const int length = get(i, text.data(), text.size());
            text.resize(length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1));
            out.push_back(std::move(text));
        }
        return out;
    }

    std::size_t log_start_ = 0;
    std::size_t notification_start_ = 0;
};

// The stations of a Settings as text: "name{folder,folder;logo=path}" joined by "; ".
inline std::string describe_stations(const Settings& settings) {
    std::string out;
    for (const StationConfig& station : settings.stations) {
        if (!out.empty()) out += "; ";
        out += station.name;
        out += '{';
        for (std::size_t i = 0; i < station.folders.size(); ++i) {
            if (i > 0) out += ',';
            out += path_to_utf8(station.folders[i]);
        }
        if (station.logo) {
            out += ";logo=";
            out += path_to_utf8(*station.logo);
        }
        out += '}';
    }
    return out;
}
