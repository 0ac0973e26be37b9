// The settings record and the parser of the file's lines.
#include "config.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>
#include <unordered_map>

#include "config_text.h"
#include "keys.h"
#include "text.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, digits with an optional point and fraction (at least one
// digit in all), an optional exponent with digits. Nothing else: no white
// space, no "inf" or "nan", no hexadecimal.
bool is_decimal_number(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

// True when a decimal number's magnitude is below 1 (a number out of range on
// that side is too small, not too large). Zero counts as small.
bool is_below_one(std::string_view text) {
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    long long position = 0; // decimal exponent of the first non-zero digit, plus one
    bool seen_point = false;
    bool found = false;
    long long integer_digits = 0;
    long long leading_fraction_zeros = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            seen_point = true;
            continue;
        }
        if (!found && text[i] != '0') found = true;
        if (!seen_point) {
            if (found) ++integer_digits;
        } else if (!found) {
            ++leading_fraction_zeros;
        }
    }
    if (!found) return true;
    position = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), INT_MAX);
        if (negative) exponent = -exponent;
    }
    return position + exponent <= 0;
}

// A volume value: a finite single-precision number, clamped into range.
std::optional<float> parse_volume(std::string_view text) {
    if (!is_decimal_number(text)) return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1); // from_chars takes no plus sign
    float value = 0.0f;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        if (!is_below_one(text)) return std::nullopt; // too large for single precision
        value = 0.0f;                                 // too small: it reads as zero
    } else if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return std::clamp(value, VOLUME_MIN_DB, VOLUME_MAX_DB);
}

std::optional<bool> parse_share(std::string_view text) {
    const std::string word = ascii_lower(text);
    if (word == "1" || word == "yes" || word == "on" || word == "true") return true;
    if (word == "0" || word == "no" || word == "off" || word == "false") return false;
    return std::nullopt;
}

// The parser's stations by their lower-cased name (the form eq_ignore_case
// compares), so that a line finds its station at once instead of comparing
// its name with every station before it.
class StationIndex {
public:
    // find_or_add_station_config, by the index: its position in the stations.
    std::size_t find_or_add(Settings& settings, std::string_view name) {
        std::string key = lower_case(name);
        if (const auto found = positions_.find(key); found != positions_.end()) return found->second;
        StationConfig added{std::string(name), {}, std::nullopt};
        if (key == default_key()) {
            // Happens once per parse: the default station goes first.
            for (auto& entry : positions_) ++entry.second;
            settings.stations.insert(settings.stations.begin(), std::move(added));
            positions_.emplace(std::move(key), 0);
            return 0;
        }
        settings.stations.push_back(std::move(added));
        positions_.emplace(std::move(key), settings.stations.size() - 1);
        return settings.stations.size() - 1;
    }

private:
    static const std::string& default_key() {
        static const std::string key = lower_case(DEFAULT_STATION);
        return key;
    }

    std::unordered_map<std::string, std::size_t> positions_;
};

// The station that the lines of the current section go to; made on first use,
// so a refused line before the first header makes no station.
struct CurrentSection {
    std::string name{DEFAULT_STATION};
    std::optional<std::size_t> position;
};

// Applies one key line; false when the key is unknown or its value refused.
bool apply_key(Settings& settings, StationIndex& index, CurrentSection& section, const std::string& key,
               const std::string& value) {
    if (key == "folder" || key == "logo") {
        // No file system has a path with a NUL in it; the two platforms would
        // each cut it somewhere else.
        if (value.empty() || value.find('\0') != std::string::npos) return false;
        if (!section.position) section.position = index.find_or_add(settings, section.name);
        StationConfig& station = settings.stations[*section.position];
        if (key == "folder") station.folders.push_back(path_from_utf8(value));
        else station.logo = path_from_utf8(value);
        return true;
    }
    if (key == "next" || key == "back" || key == "menu") {
        const auto code = parse_key_name(value);
        if (!code) return false;
        (key == "next" ? settings.next_key : key == "back" ? settings.back_key : settings.menu_key) = *code;
        return true;
    }
    if (key == "share") {
        const auto share = parse_share(value);
        if (!share) return false;
        settings.share = *share;
        return true;
    }
    if (key == "volume") {
        const auto volume = parse_volume(value);
        if (!volume) return false;
        settings.volume = *volume;
        return true;
    }
    return false;
}

} // namespace

bool eq_ignore_case(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return lower_case(a) == lower_case(b);
}

std::optional<std::string> parse_section_header(std::string_view line) {
    const std::string_view text = trimmed_line(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    const std::string_view name = trim(text.substr(1, text.size() - 2));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::optional<std::pair<std::string, std::string>> parse_key_value(std::string_view line) {
    const std::string_view text = trimmed_line(line);
    if (!text.empty() && (text.front() == '#' || text.front() == ';')) return std::nullopt;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::pair{ascii_lower(trim(text.substr(0, equals))), std::string(trim(text.substr(equals + 1)))};
}

StationConfig& find_or_add_station_config(Settings& settings, std::string_view name) {
    for (StationConfig& station : settings.stations)
        if (eq_ignore_case(station.name, name)) return station;
    StationConfig added{std::string(name), {}, std::nullopt};
    if (eq_ignore_case(name, DEFAULT_STATION)) {
        settings.stations.insert(settings.stations.begin(), std::move(added));
        return settings.stations.front();
    }
    settings.stations.push_back(std::move(added));
    return settings.stations.back();
}

std::pair<Settings, std::vector<std::string>> parse_config_lines(const std::vector<std::string>& lines) {
    Settings settings;
    std::vector<std::string> warnings;
    StationIndex index;
    CurrentSection section;
    for (const std::string& line : lines) {
        const std::string_view text = trimmed_line(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') continue;
        // The raw line, as the line editors look at it, so that both see the same
        // headers and keys even where white space stands before a U+FEFF.
        if (auto name = parse_section_header(line)) {
            section.position = index.find_or_add(settings, *name);
            section.name = std::move(*name);
            continue;
        }
        if (const auto key_value = parse_key_value(line)) {
            if (apply_key(settings, index, section, key_value->first, key_value->second)) continue;
        }
        warnings.push_back("ignored \"" + std::string(text) + "\"");
    }
    return {std::move(settings), std::move(warnings)};
}
