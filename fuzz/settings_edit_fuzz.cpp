// The line editors on any file text: parse, edit, parse again. No crash, and
// an edit keeps every line it was not asked to change, in order.
//   input: [editor] [station choice] [value choice] file text...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "config_text.h"
#include "text.h"

namespace {

using Lines = std::vector<std::string>;

// Uses abort and not assert, so the checks also hold in builds with NDEBUG; the fuzzer reports the
// abort as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

// `part` is `whole` with some lines left out, the rest in order.
bool is_subsequence(const Lines& part, const Lines& whole) {
    // Taking the earliest match for each wanted line never spoils a later one, so one pass is
    // enough. For {a, b} in {a, x, b}, at goes 1, 1, 2. An empty part always passes.
    std::size_t at = 0;
    for (const std::string& line : whole)
        if (at < part.size() && part[at] == line) ++at;
    return at == part.size();
}

// The lines the mask does not flag, in order.
Lines unflagged(const Lines& lines, const std::vector<bool>& flagged) {
    // The mask must have an entry for every line, as it is indexed by line number.
    Lines kept;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!flagged[i]) kept.push_back(lines[i]);
    return kept;
}

std::vector<bool> flag_station_lines(const Lines& lines, std::string_view station, bool headers, bool folders,
                                     bool logos) {
    // Starts from all lines of the station's sections and keeps only the kinds asked for.
    // Comments, blank lines and other keys inside a section end up unflagged, so callers expect
    // them to survive.
    std::vector<bool> mask = section_line_mask(lines, station);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!mask[i]) continue;
        const auto key_value = parse_key_value(lines[i]);
        const bool header = parse_section_header(lines[i]).has_value();
        const bool folder = key_value && key_value->first == "folder";
        const bool logo = key_value && key_value->first == "logo";
        mask[i] = (headers && header) || (folders && folder) || (logos && logo);
    }
    return mask;
}

// Gives 0 both for a station without folders and for a missing one; has_station tells the two
// apart.
std::size_t folder_count(const Settings& settings, std::string_view station) {
    for (const StationConfig& config : settings.stations)
        if (eq_ignore_case(config.name, station)) return config.folders.size();
    return 0;
}

bool has_station(const Settings& settings, std::string_view station) {
    return std::any_of(settings.stations.begin(), settings.stations.end(),
                       [&](const StationConfig& config) { return eq_ignore_case(config.name, station); });
}

// Counts and not a set, so that a file with the same line twice must keep both copies.
std::map<std::string, std::size_t> count_lines(const Lines& lines) {
    std::map<std::string, std::size_t> counts;
    for (const std::string& line : lines) ++counts[line];
    return counts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The three choice bytes must be there; the text after them may be empty.
    if (size < 3) return 0;
    const std::uint8_t editor = data[0] % 8;
    const std::uint8_t station_choice = data[1];
    const std::uint8_t value_choice = data[2];
    const SettingsFile file = split_config_text(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
    const Lines before = file.lines;
    const Settings parsed = parse_config_lines(before).first;

    // A station of the file, the default one, or one the file does not have.
    std::string station;
    // The test for stations also guards the modulo against zero. With two stations, choice 5 takes
    // the second. An empty list falls through to the even and odd rule, like choices from 200 up.
    if (station_choice < 200 && !parsed.stations.empty())
        station = parsed.stations[station_choice % parsed.stations.size()].name;
    else if (station_choice % 2 == 0) station = std::string(DEFAULT_STATION);
    else station = "Pop";
    static const char* const VALUES[] = {"D:\\Music", "d:/music/", "rock.png", "-3", "yes", "F7", "a = b", "[x]"};
    // One byte drives both choices: 134 gives index 6, "a = b", and its high bit gives "Metal".
    const std::string value = VALUES[value_choice % std::size(VALUES)];
    const std::string new_name = value_choice & 0x80 ? "Metal" : "my radio";

    Lines after = before;
    switch (editor) {
    case 0: {
        append_station_section(after, new_name, path_from_utf8(value));
        // The size is tested first, so std::equal cannot run past the end of after. Appending must
        // leave the old lines as an exact prefix and add at least two.
        check(after.size() >= before.size() + 2 && std::equal(before.begin(), before.end(), after.begin()));
        break;
    }
    case 1: {
        // Counted before the edit, to compare with the count after it.
        const std::size_t folders = folder_count(parsed, station);
        insert_line_in_section(after, station, "folder = f" + std::to_string(value_choice));
        check(after.size() == before.size() || after.size() == before.size() + 1);
        // With equal sizes this means nothing changed at all; with one line more, only the new
        // line is extra.
        check(is_subsequence(before, after));
        // The inserted line lands in the station's section, as the parser sees it.
        if (after.size() > before.size()) check(folder_count(parse_config_lines(after).first, station) == folders + 1);
        break;
    }
    case 2: {
        // What must survive: everything but this station's logo lines.
        const Lines kept = unflagged(before, flag_station_lines(before, station, false, false, true));
        const bool give = value_choice & 1;
        set_logo_line(after, station, give ? std::optional(path_from_utf8(value)) : std::nullopt);
        check(is_subsequence(kept, after));
        // Together with the subsequence check, a removal must leave exactly the kept lines, and a
        // new logo may add one line at most.
        check(after.size() == kept.size() || (give && after.size() == kept.size() + 1));
        break;
    }
    case 3: {
        remove_folder_line(after, station, path_from_utf8(value));
        check(is_subsequence(after, before));
        // The result is bounded from both sides: nothing new appears, and only folder lines of
        // this station may go. Which of them match the path is left open.
        check(is_subsequence(unflagged(before, flag_station_lines(before, station, false, true, false)), after));
        break;
    }
    case 4: {
        remove_section_lines(after, station);
        // An exact result: header, folder and logo lines go, while comments in the section stay.
        check(after == unflagged(before, flag_station_lines(before, station, true, true, true)));
        check(!has_station(parse_config_lines(after).first, station));
        break;
    }
    case 5: {
        static const char* const KEYS[] = {"volume", "share", "next"};
        static const char* const SETTINGS[] = {"-3", "no", "F7"};
        const std::size_t k = value_choice % 3;
        set_top_level_key(after, KEYS[k], SETTINGS[k]);
        std::size_t changed = 0;
        // Each comparison adds 0 or 1, so this counts the lines replaced in place. It only matters
        // when the sizes are equal; an inserted line is judged by the subsequence check instead.
        for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) changed += before[i] != after[i];
        check((after.size() == before.size() && changed <= 1) || (after.size() == before.size() + 1 && is_subsequence(before, after)));
        const Settings reparsed = parse_config_lines(after).first;
        // -3 is exact in float, so comparing with == is sound.
        if (k == 0) check(reparsed.volume == -3.0f);
        if (k == 1) check(!reparsed.share);
        break;
    }
    case 6: {
        rename_section(after, station, new_name);
        // Searched in before, since the line numbers skipped below are those of the old text.
        const std::vector<std::size_t> headers = find_section_headers(before, station);
        // Every line but the renamed headers stays; only blank lines may go.
        std::map<std::string, std::size_t> left = count_lines(after);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (std::find(headers.begin(), headers.end(), i) != headers.end()) continue;
            if (trim(before[i]).empty()) continue;
            // A line missing from after gets a fresh count of 0 here and fails. The check must
            // come before the decrement, as the count is unsigned and would wrap.
            check(left[before[i]] > 0);
            --left[before[i]];
        }
        // Only renaming the default station may change the number of lines.
        if (!eq_ignore_case(station, DEFAULT_STATION)) check(after.size() == before.size());
        // The new name must exist if there was a header to rename, and for the default station
        // even without one. A station that the file lacks, such as "Pop", need not appear.
        if (!headers.empty() || eq_ignore_case(station, DEFAULT_STATION))
            check(has_station(parse_config_lines(after).first, new_name));
        break;
    }
    default: {
        ensure_default_station(after);
        // At most one line is added, and with the next check every old line stays in order.
        check(after.size() == before.size() || after.size() == before.size() + 1);
        check(is_subsequence(before, after));
        break;
    }
    }
    // Run for its crashes alone, after every editor, as several cases above do not parse their
    // result.
    parse_config_lines(after);
    return 0;
}
