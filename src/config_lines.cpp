// The line editors: each changes the file's lines in memory and keeps
// everything it was not asked to change. Lines are recognised with exactly the
// parser's rules, so an edit finds the lines the parser reads.
#include <algorithm>

#include "config.h"
#include "config_text.h"
#include "text.h"

namespace {

bool is_header_line(std::string_view line) {
    return parse_section_header(line).has_value();
}

// The comparison is exact, so callers must pass the key in the form in which parse_key_value
// returns it.
bool has_key(std::string_view line, std::string_view key) {
    const auto key_value = parse_key_value(line);
    return key_value && key_value->first == key;
}

bool is_folder_line(std::string_view line) {
    return has_key(line, "folder");
}

bool is_logo_line(std::string_view line) {
    return has_key(line, "logo");
}

// The lines that make a station: its headers, folder lines and logo lines.
bool is_station_line(std::string_view line) {
    return is_header_line(line) || is_folder_line(line) || is_logo_line(line);
}

bool is_blank_line(std::string_view line) {
    return trim(line).empty();
}

bool is_default_station(std::string_view station) {
    return eq_ignore_case(station, DEFAULT_STATION);
}

// Gives lines.size() when there is no header, so the whole file then counts as the part above the
// first section.
std::size_t first_header(const std::vector<std::string>& lines) {
    const auto it = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return is_header_line(l); });
    return static_cast<std::size_t>(it - lines.begin());
}

// One after the last non-blank line above the first header: a line put there
// ends the global part, before the blank lines that lead to the first section.
std::size_t top_insertion_point(const std::vector<std::string>& lines) {
    for (std::size_t i = first_header(lines); i > 0; --i)
        if (!is_blank_line(lines[i - 1])) return i;
    // Nothing but blank lines, or nothing at all, stands above the first header: the new line goes
    // to the very top.
    return 0;
}

// One after the station's last header, folder or logo line.
std::optional<std::size_t> section_insertion_point(const std::vector<std::string>& lines, std::string_view station) {
    // The mask covers every section of that name, so a station split over several sections gets
    // its new line in the last one that has a station line.
    const std::vector<bool> mask = section_line_mask(lines, station);
    // Searching from the end steps over trailing blank lines, notes and other keys, which stay
    // below the inserted line.
    for (std::size_t i = lines.size(); i > 0; --i)
        if (mask[i - 1] && is_station_line(lines[i - 1])) return i;
    return std::nullopt;
}

// Removes the lines whose flag is set in `remove`.
void remove_flagged(std::vector<std::string>& lines, const std::vector<bool>& remove) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!remove[i]) {
            // A string must not be moved onto itself, since that may lose its text.
            if (kept != i) lines[kept] = std::move(lines[i]);
            ++kept;
        }
    lines.resize(kept);
}

std::string header_line(std::string_view name) {
    std::string line;
    line.reserve(name.size() + 2);
    line += '[';
    line += name;
    line += ']';
    return line;
}

std::string folder_line(const std::filesystem::path& folder) {
    return "folder = " + path_to_utf8(folder);
}

// A folder text as Windows path components: the drive letter lower-cased, a
// marker for a leading separator, then the names.
std::vector<std::string> windows_path_components(std::string_view text) {
    // "C:\Music\\Rock/" gives "c:", "\", "Music", "Rock": doubled and trailing separators leave no
    // component. ".." is kept as a plain name and not resolved.
    std::vector<std::string> components;
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        components.push_back(ascii_lower(text.substr(0, 2)));
        text.remove_prefix(2);
    }
    const auto is_separator = [](char c) { return c == '\\' || c == '/'; };
    // Keeps "C:\Music" apart from the drive-relative "C:Music". No name can equal the marker,
    // because names are cut at separators.
    if (!text.empty() && is_separator(text.front())) components.emplace_back("\\");
    // True only without a drive and a leading separator: ".\Music" keeps its "." and differs from
    // "Music", while "C:\.\Music" equals "C:\Music".
    bool first = components.empty();
    while (!text.empty()) {
        const auto end = std::find_if(text.begin(), text.end(), is_separator);
        const std::string_view name = text.substr(0, static_cast<std::size_t>(end - text.begin()));
        if (!name.empty()) {
            // "." names the folder it stands in, except at the very start of a relative path.
            if (name != "." || first) components.emplace_back(name);
            first = false;
        }
        text.remove_prefix(name.size());
        if (!text.empty()) text.remove_prefix(1);
    }
    return components;
}

} // namespace

// Compares text only and never asks the file system. Case is ignored for the drive letter alone:
// "c:/Music/" matches "C:\Music", but "C:\music" does not.
bool same_windows_path(std::string_view a, std::string_view b) {
    return windows_path_components(a) == windows_path_components(b);
}

// Flags each line that belongs to the station, its header lines included. The flags match `lines`
// by index, so they are stale once a line is inserted or removed.
std::vector<bool> section_line_mask(const std::vector<std::string>& lines, std::string_view station) {
    const std::string wanted = lower_case(station);
    std::vector<bool> mask(lines.size(), false);
    // Lines above the first header belong to the default station, so its mask starts switched on.
    bool inside = is_default_station(station);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each header decides anew, so a station whose name comes up again later is switched on
        // again. Names are compared in lower case: "[Rock]" and "[ROCK]" are one station.
        if (const auto name = parse_section_header(lines[i])) inside = lower_case(*name) == wanted;
        mask[i] = inside;
    }
    return mask;
}

std::vector<std::size_t> find_section_headers(const std::vector<std::string>& lines, std::string_view station) {
    const std::string wanted = lower_case(station);
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (const auto name = parse_section_header(lines[i]); name && lower_case(*name) == wanted)
            headers.push_back(i);
    return headers;
}

void append_station_section(std::vector<std::string>& lines, const std::string& name,
                            const std::filesystem::path& folder) {
    // Sets the new section off with one blank line, unless the file is empty or already ends in
    // one.
    if (!lines.empty() && !is_blank_line(lines.back())) lines.emplace_back();
    lines.push_back(header_line(name));
    lines.push_back(folder_line(folder));
}

void insert_line_in_section(std::vector<std::string>& lines, std::string_view station, const std::string& line) {
    // A named station with a header always has an insertion point, as the header itself counts as
    // a station line.
    if (const auto at = section_insertion_point(lines, station)) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at), line);
    } else if (is_default_station(station)) {
        // Above the first header the line still belongs to the default station; at the end of the
        // file it would fall into the last section.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(top_insertion_point(lines)), line);
    }
    // A station without a section in the file gets nothing.
}

void set_logo_line(std::vector<std::string>& lines, std::string_view station,
                   const std::optional<std::filesystem::path>& logo) {
    // All old logo lines go first, duplicates too, so at most one is left. Without a logo this
    // only removes.
    std::vector<bool> remove = section_line_mask(lines, station);
    for (std::size_t i = 0; i < lines.size(); ++i) remove[i] = remove[i] && is_logo_line(lines[i]);
    remove_flagged(lines, remove);
    // The insertion point is looked up after the removal, which shifts the line numbers.
    if (logo) insert_line_in_section(lines, station, "logo = " + path_to_utf8(*logo));
}

void remove_folder_line(std::vector<std::string>& lines, std::string_view station,
                        const std::filesystem::path& folder) {
    const std::string wanted = path_to_utf8(folder);
    // Starts as the station's lines and is narrowed below to those to delete. Every line naming
    // the folder goes, however its separators are written.
    std::vector<bool> remove = section_line_mask(lines, station);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!remove[i]) continue;
        const auto key_value = parse_key_value(lines[i]);
        remove[i] = key_value && key_value->first == "folder" && same_windows_path(key_value->second, wanted);
    }
    remove_flagged(lines, remove);
}

// Other lines of the section stay in the file. With their header gone they come under whatever
// section stands above them.
void remove_section_lines(std::vector<std::string>& lines, std::string_view station) {
    std::vector<bool> remove = section_line_mask(lines, station);
    for (std::size_t i = 0; i < lines.size(); ++i) remove[i] = remove[i] && is_station_line(lines[i]);
    remove_flagged(lines, remove);
}

void set_top_level_key(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + " = " + std::string(value);
    // Searches the whole file from the end, whatever section a line is in, and rewrites only the
    // last match; earlier duplicates stay as they are.
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (has_key(lines[i - 1], key)) {
            lines[i - 1] = std::move(line);
            return;
        }
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(top_insertion_point(lines)), std::move(line));
}

void rename_section(std::vector<std::string>& lines, std::string_view old_name, const std::string& new_name) {
    // Collected before the headers are rewritten, as the old name would no longer find them. The
    // rewriting keeps the line count, so the indexes stay valid.
    const std::vector<std::size_t> headers = find_section_headers(lines, old_name);
    for (const std::size_t i : headers) lines[i] = header_line(new_name);
    if (!is_default_station(old_name)) return;

    // The default station's lines above the first header move under a header of the new name.
    const std::size_t h = first_header(lines);
    std::vector<std::string> moved;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < h; ++i)
        (is_folder_line(lines[i]) || is_logo_line(lines[i]) ? moved : kept).push_back(std::move(lines[i]));
    // The tail must be taken out before `lines` is assigned below, or it would be lost.
    std::vector<std::string> rest(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(h)),
                                  std::make_move_iterator(lines.end()));
    // Renamed headers suffice when no folder or logo line stood above the first header. Without
    // such headers a new one is still added, even with nothing to put under it.
    if (moved.empty() && !headers.empty()) {
        lines = std::move(kept);
        lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
        return;
    }
    while (!kept.empty() && is_blank_line(kept.back())) kept.pop_back();
    lines = std::move(kept);
    if (!lines.empty()) lines.emplace_back();
    // "a = 1", "folder = X", "", "[Rock]" becomes "a = 1", "", "[New]", "folder = X", "",
    // "[Rock]".
    lines.push_back(header_line(new_name));
    lines.insert(lines.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    if (!rest.empty()) lines.emplace_back();
    lines.insert(lines.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
}

// Does for the lines what load_settings does for the loaded settings. One folder in any station is
// enough to leave the lines alone.
void ensure_default_station(std::vector<std::string>& lines) {
    const Settings settings = parse_config_lines(lines).first;
    const bool any_folder = std::any_of(settings.stations.begin(), settings.stations.end(),
                                        [](const StationConfig& station) { return !station.folders.empty(); });
    if (!any_folder) insert_line_in_section(lines, DEFAULT_STATION, folder_line(fallback_music_folder()));
}
