// The seven settings edits the menu makes, on the script thread, one at a time.
// Each reads the file anew, so lines the user changed by hand meanwhile stay.
#include <functional>
#include <mutex>

#include "config.h"
#include "host.h"
#include "plugin/worker.h"
#include "station.h"
#include "text.h"

namespace {

using LineEdit = std::function<void(std::vector<std::string>& lines)>;

// Read, edit, save; on success load and publish. True when the file was saved.
// A file that is there but cannot be read or is not UTF-8 is never replaced:
// saving the edited empty reading would throw the user's lines away.
bool edit_settings_file(const std::filesystem::path& file, const LineEdit& edit) {
    SettingsFileReading reading = read_settings_file(file);
    SaveError error;
    if (reading.unusable) {
        error = reading.unusable;
    } else {
        edit(reading.file.lines);
        error = reading.file.save(file);
    }
    if (error) {
        log("cannot write " + path_to_utf8(file) + ": " + *error);
        notify("PalvoRadio cannot write " + path_to_utf8(file.filename()));
        return false;
    }
    publish_settings(load_settings(file).first);
    return true;
}

void reload_stations() {
    send_worker_message(worker_message::Reload{});
}

// Whether the own station list has a station named like DEFAULT_STATION that
// plays songs (the fallback folder's), looked at station by station.
bool default_station_is_playing() {
    const StationList stations = snapshot_local_stations();
    for (const StationRef& station : stations) {
        std::lock_guard guard(station->lock);
        if (eq_ignore_case(station->state.name, DEFAULT_STATION) && !station->state.songs->empty()) return true;
    }
    return false;
}

// Renames the running station before the reload is asked for, so that the
// reload keeps it (songs, queue and clock) under its new name.
void rename_running_station(const std::string& old_name, const std::string& new_name) {
    const StationList stations = snapshot_local_stations();
    const StationRef station = find_station_by_name(stations, old_name);
    if (!station) return;
    std::lock_guard guard(station->lock);
    station->state.name = new_name;
}

} // namespace

void set_station_logo(const std::filesystem::path& file, const std::string& station,
                      const std::filesystem::path& logo) {
    const std::optional<std::filesystem::path> wanted =
        logo.empty() ? std::nullopt : std::optional<std::filesystem::path>(logo);
    if (edit_settings_file(file, [&](auto& lines) { set_logo_line(lines, station, wanted); })) reload_stations();
}

void remove_station(const std::filesystem::path& file, const std::string& station) {
    if (edit_settings_file(file, [&](auto& lines) { remove_section_lines(lines, station); })) reload_stations();
}

void remove_station_folder(const std::filesystem::path& file, const std::string& station,
                           const std::filesystem::path& folder) {
    if (edit_settings_file(file, [&](auto& lines) { remove_folder_line(lines, station, folder); }))
        reload_stations();
}

void add_station_folder(const std::filesystem::path& file, const std::string& station,
                        const std::filesystem::path& folder) {
    const auto edit = [&](std::vector<std::string>& lines) {
        // With no folder in the file, "My Radio" plays the fallback folder: write that out first.
        ensure_default_station(lines);
        insert_line_in_section(lines, station, "folder = " + path_to_utf8(folder));
    };
    if (edit_settings_file(file, edit)) reload_stations();
}

void add_station(const std::filesystem::path& file, const std::string& name, const std::filesystem::path& folder) {
    // A playing fallback station is kept by writing it into the file before the
    // new station's folder ends the fallback; an empty one is left to end with it.
    const bool keep_default = default_station_is_playing();
    const auto edit = [&](std::vector<std::string>& lines) {
        if (keep_default) ensure_default_station(lines);
        append_station_section(lines, name, folder);
    };
    if (edit_settings_file(file, edit)) reload_stations();
}

void set_setting(const std::filesystem::path& file, const std::string& key, const std::string& value) {
    edit_settings_file(file, [&](auto& lines) { set_top_level_key(lines, key, value); });
    // The volume and the share switch reach the game radio and the co-op offer through these.
    CHANGES.fetch_add(1);
    STATIONS_GENERATION.fetch_add(1);
}

void rename_station(const std::filesystem::path& file, const std::string& old_name, const std::string& new_name) {
    const auto edit = [&](std::vector<std::string>& lines) {
        ensure_default_station(lines);
        rename_section(lines, old_name, new_name);
    };
    // Only a saved file renames the running station: a refused rename leaves
    // the station, and its clock in memory.tsv, under the old name.
    if (!edit_settings_file(file, edit)) return;
    rename_running_station(old_name, new_name);
    reload_stations();
    // memory.tsv then holds the renamed station's clock under its new name.
    send_worker_message(worker_message::SaveMemory{});
}

void set_station_logo(const std::string& station, const std::filesystem::path& logo) {
    set_station_logo(settings_path(), station, logo);
}

void remove_station(const std::string& station) {
    remove_station(settings_path(), station);
}

void remove_station_folder(const std::string& station, const std::filesystem::path& folder) {
    remove_station_folder(settings_path(), station, folder);
}

void add_station_folder(const std::string& station, const std::filesystem::path& folder) {
    add_station_folder(settings_path(), station, folder);
}

void add_station(const std::string& name, const std::filesystem::path& folder) {
    add_station(settings_path(), name, folder);
}

void set_setting(const std::string& key, const std::string& value) {
    set_setting(settings_path(), key, value);
}

void rename_station(const std::string& old_name, const std::string& new_name) {
    rename_station(settings_path(), old_name, new_name);
}
