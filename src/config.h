#pragma once
// The settings: the record and its parser, the file palvoradio.ini beside the
// DLL with its loading and publication, the line editors that change the file
// while keeping everything else in it, and the seven edits the menu makes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- the record ----------------------------------------------------------------

inline constexpr std::string_view DEFAULT_STATION = "My Radio";
inline constexpr float VOLUME_MIN_DB = -40.0f;
inline constexpr float VOLUME_MAX_DB = 10.0f;

struct StationConfig {
    std::string name;                                // as first written
    std::vector<std::filesystem::path> folders;      // as written, duplicates kept
    std::optional<std::filesystem::path> logo;
};

struct Settings {
    std::vector<StationConfig> stations; // DEFAULT_STATION, when present, first
    float volume = 0.0f;                 // dB, within VOLUME_MIN_DB..VOLUME_MAX_DB
    std::uint32_t next_key = 0x22;       // PageDown
    std::uint32_t back_key = 0x21;       // PageUp
    std::uint32_t menu_key = 0x24;       // Home
    bool share = true;
};

// ---- the parser ------------------------------------------------------------------

// Both texts lower-cased with the full Unicode mapping, then compared byte for byte.
bool eq_ignore_case(std::string_view a, std::string_view b);

// The name of a section header line ("[name]"), or none.
std::optional<std::string> parse_section_header(std::string_view line);
// The key (ASCII lower-cased) and value of a key line ("key = value"), or none.
std::optional<std::pair<std::string, std::string>> parse_key_value(std::string_view line);

// The station named `name` in any case, added (at the front for
// DEFAULT_STATION, else at the end) when there is none.
StationConfig& find_or_add_station_config(Settings& settings, std::string_view name);

// The settings of the file's lines and one warning per refused line. Never fails.
std::pair<Settings, std::vector<std::string>> parse_config_lines(const std::vector<std::string>& lines);

// ---- the file ----------------------------------------------------------------------

// module_dir()/palvoradio.ini, and its temporary palvoradio.part beside it.
std::filesystem::path settings_path();
std::filesystem::path temporary_path(const std::filesystem::path& settings_file);

// The outcome of a save: none on success, else the system's text for the error
// of the step that failed.
using SaveError = std::optional<std::string>;

struct SettingsFile {
    std::vector<std::string> lines; // without line endings, exactly as read
    std::string line_ending = "\n"; // "\r\n" when the file has one anywhere

    // The file's lines; a missing, unreadable or non-UTF-8 file gives none.
    static SettingsFile read();
    static SettingsFile read(const std::filesystem::path& file);
    // Writes the lines to the temporary file and renames it onto the file.
    SaveError save() const;
    SaveError save(const std::filesystem::path& file) const;
};

// Splits a file's text into lines (a "\r" before "\n" goes with it).
SettingsFile split_config_text(std::string_view text);
std::string join_config_lines(const std::vector<std::string>& lines, std::string_view line_ending);

// A reading that tells a missing file from one that is there but cannot be
// used; edits must never replace such a file.
struct SettingsFileReading {
    SettingsFile file;
    std::optional<std::string> unusable; // why the existing file cannot be used
};
SettingsFileReading read_settings_file(const std::filesystem::path& file);

// The "Music" folder inside USERPROFILE; the empty path when it is not set or
// not valid Unicode.
std::filesystem::path fallback_music_folder();

// The settings of the file as it is now, with the fallback station when no
// station has a folder, and the parser's warnings; first among them, why an
// existing file that cannot be read or is not UTF-8 gave the defaults.
std::pair<Settings, std::vector<std::string>> load_settings();
std::pair<Settings, std::vector<std::string>> load_settings(const std::filesystem::path& file);

// SETTINGS: the published snapshot, shared read-only by every thread.
void publish_settings(Settings settings);
// The current snapshot, or a new default Settings before the first publication.
std::shared_ptr<const Settings> current_settings();

// ---- line editors ----------------------------------------------------------------

// One flag per line: the line belongs to the station's section.
std::vector<bool> section_line_mask(const std::vector<std::string>& lines, std::string_view station);
std::vector<std::size_t> find_section_headers(const std::vector<std::string>& lines, std::string_view station);

void append_station_section(std::vector<std::string>& lines, const std::string& name,
                            const std::filesystem::path& folder);
void insert_line_in_section(std::vector<std::string>& lines, std::string_view station, const std::string& line);
void set_logo_line(std::vector<std::string>& lines, std::string_view station,
                   const std::optional<std::filesystem::path>& logo);
void remove_folder_line(std::vector<std::string>& lines, std::string_view station,
                        const std::filesystem::path& folder);
void remove_section_lines(std::vector<std::string>& lines, std::string_view station);
void set_top_level_key(std::vector<std::string>& lines, std::string_view key, std::string_view value);
void rename_section(std::vector<std::string>& lines, std::string_view old_name, const std::string& new_name);
void ensure_default_station(std::vector<std::string>& lines);

// Two folder texts name the same Windows path (drive letter in any case, "\" or
// "/", repeated and trailing separators and "." components ignored).
bool same_windows_path(std::string_view a, std::string_view b);

// ---- the edits ---------------------------------------------------------------------
// Each reads palvoradio.ini anew, edits its lines, saves it, and on success
// loads and publishes the settings and tells the worker. Failures are reported
// by a log line and a notification only. The forms with a file path act on
// that file instead of the one beside the DLL.

void set_station_logo(const std::string& station, const std::filesystem::path& logo); // empty: no logo
void remove_station(const std::string& station);
void remove_station_folder(const std::string& station, const std::filesystem::path& folder);
void add_station_folder(const std::string& station, const std::filesystem::path& folder);
void add_station(const std::string& name, const std::filesystem::path& folder);
void set_setting(const std::string& key, const std::string& value);
void rename_station(const std::string& old_name, const std::string& new_name);

void set_station_logo(const std::filesystem::path& file, const std::string& station,
                      const std::filesystem::path& logo);
void remove_station(const std::filesystem::path& file, const std::string& station);
void remove_station_folder(const std::filesystem::path& file, const std::string& station,
                           const std::filesystem::path& folder);
void add_station_folder(const std::filesystem::path& file, const std::string& station,
                        const std::filesystem::path& folder);
void add_station(const std::filesystem::path& file, const std::string& name, const std::filesystem::path& folder);
void set_setting(const std::filesystem::path& file, const std::string& key, const std::string& value);
void rename_station(const std::filesystem::path& file, const std::string& old_name, const std::string& new_name);
