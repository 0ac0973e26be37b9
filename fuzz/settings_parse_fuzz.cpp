// The settings parser on any file text: no crash, and the parsed settings keep
// their invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config.h"
#include "config_text.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SettingsFile file = split_config_text(text);
    const auto [settings, warnings] = parse_config_lines(file.lines);

    check(settings.volume >= VOLUME_MIN_DB && settings.volume <= VOLUME_MAX_DB);
    check(warnings.size() <= file.lines.size());
    for (std::size_t i = 0; i < settings.stations.size(); ++i) {
        const StationConfig& station = settings.stations[i];
        check(!station.name.empty());
        if (eq_ignore_case(station.name, DEFAULT_STATION)) check(i == 0);
        for (const auto& folder : station.folders) check(!folder.empty());
        if (station.logo) check(!station.logo->empty());
        for (std::size_t j = i + 1; j < settings.stations.size(); ++j)
            check(!eq_ignore_case(station.name, settings.stations[j].name));
    }

    // The lines come back as the same text, unless a line ends with a "\r"
    // that the join's "\n" turns into a line ending.
    bool cr_at_end = false;
    for (const std::string& line : file.lines) cr_at_end = cr_at_end || (!line.empty() && line.back() == '\r');
    if (!cr_at_end) check(split_config_text(join_config_lines(file.lines, file.line_ending)).lines == file.lines);

    // The comparison is an equivalence on halves of the input.
    const std::string_view a = text.substr(0, size / 2);
    const std::string_view b = text.substr(size / 2);
    check(eq_ignore_case(a, a));
    check(eq_ignore_case(a, b) == eq_ignore_case(b, a));
    // Lower-casing is stable: a lower-cased text equals itself and its source.
    check(lower_case(lower_case(a)) == lower_case(a));
    check(eq_ignore_case(lower_case(b), b));
    return 0;
}
