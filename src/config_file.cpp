// The settings file palvoradio.ini: reading it into lines, saving it whole
// through palvoradio.part, loading it with the fallback station, and the
// published snapshot SETTINGS.
#include <mutex>
#include <shared_mutex>

#include "config.h"
#include "config_text.h"
#include "folders.h"
#include "platform/platform.h"
#include "text.h"

namespace {

// SETTINGS: empty until the first publication, never emptied afterwards.
struct PublishedSettings {
    std::shared_mutex lock;
    std::shared_ptr<const Settings> snapshot;
};

PublishedSettings& published() {
    // Never destroyed: threads may still use it while the process ends.
    static PublishedSettings& cell = *new PublishedSettings;
    return cell;
}

std::string_view file_problem(platform::FileError error) {
    switch (error) {
    case platform::FileError::access_denied: return "the file cannot be read: access is denied";
    case platform::FileError::sharing_violation: return "the file cannot be read: another program holds it open";
    default: return "the file cannot be read";
    }
}

} // namespace

std::filesystem::path settings_path() {
    return module_dir() / "palvoradio.ini";
}

std::filesystem::path temporary_path(const std::filesystem::path& settings_file) {
    return std::filesystem::path(settings_file).replace_extension("part");
}

SettingsFile split_config_text(std::string_view text) {
    SettingsFile file;
    file.line_ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        file.lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return file;
}

std::string join_config_lines(const std::vector<std::string>& lines, std::string_view line_ending) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += line_ending;
    }
    return text;
}

SettingsFileReading read_settings_file(const std::filesystem::path& file) {
    const platform::FileBytes read = platform::read_whole_file(file);
    if (read.error == platform::FileError::not_found) return {};
    if (read.error != platform::FileError::none) return {SettingsFile{}, std::string(file_problem(read.error))};
    if (!is_valid_utf8(read.bytes)) return {SettingsFile{}, "the file is not valid UTF-8 text"};
    return {split_config_text(read.bytes), std::nullopt};
}

SettingsFile SettingsFile::read() {
    return read(settings_path());
}

SettingsFile SettingsFile::read(const std::filesystem::path& file) {
    SettingsFileReading reading = read_settings_file(file);
    if (reading.unusable) return {}; // read like a missing file; no message
    return std::move(reading.file);
}

SaveError SettingsFile::save() const {
    return save(settings_path());
}

SaveError SettingsFile::save(const std::filesystem::path& file) const {
    const std::filesystem::path part = temporary_path(file);
    if (!platform::write_whole_file(part, join_config_lines(lines, line_ending))) return platform::last_error_text();
    if (!platform::rename_replace(part, file)) return platform::last_error_text();
    return std::nullopt;
}

std::filesystem::path fallback_music_folder() {
    const auto profile = platform::get_env("USERPROFILE");
    if (!profile) return {};
    return path_from_utf8(*profile) / "Music";
}

std::pair<Settings, std::vector<std::string>> load_settings() {
    return load_settings(settings_path());
}

std::pair<Settings, std::vector<std::string>> load_settings(const std::filesystem::path& file) {
    const SettingsFileReading reading = read_settings_file(file);
    auto result = parse_config_lines(reading.file.lines);
    // An existing file that cannot be used loads as no lines: its stations are
    // gone from the game until it can be read again, and the user must learn why.
    if (reading.unusable)
        result.second.insert(result.second.begin(), *reading.unusable + ": the default settings are used");
    Settings& settings = result.first;
    bool any_folder = false;
    for (const StationConfig& station : settings.stations) any_folder = any_folder || !station.folders.empty();
    if (!any_folder) find_or_add_station_config(settings, DEFAULT_STATION).folders.push_back(fallback_music_folder());
    return result;
}

void publish_settings(Settings settings) {
    auto snapshot = std::make_shared<const Settings>(std::move(settings));
    PublishedSettings& cell = published();
    std::unique_lock guard(cell.lock);
    cell.snapshot.swap(snapshot);
    // The previous snapshot goes when its last reader lets it go; here, after the lock.
}

std::shared_ptr<const Settings> current_settings() {
    std::shared_ptr<const Settings> snapshot;
    {
        PublishedSettings& cell = published();
        std::shared_lock guard(cell.lock);
        snapshot = cell.snapshot;
    }
    if (!snapshot) return std::make_shared<const Settings>();
    return snapshot;
}
