/*
 * Turns the command line into one RunOptions or one error text, without touching files or
 * libraries. A single pass over the arguments sorts them into positional ones, flags and options
 * with a value, and range-checks numbers as they are met. Rules that tie several options together
 * are checked only after the pass, so the order in which options are given does not matter. The
 * first failure ends the parse, and the caller then gets no partly filled options.
 */
#include "runner_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace palvohook {
namespace {

// Decimal, or hexadecimal after 0x (game addresses are written that way).
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal; the parse then stops at
    // the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    // from_chars skips no spaces and takes no sign for an unsigned value, so " 5", "+5" and "-5"
    // all fail. A value above 64 bits comes back as an error instead of wrapping.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters: "60fps" parses 60 but stops at the f.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" and turns "1e999" into infinity, so the finite check is
    // needed beside the end check. Zero is accepted.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Leaves `options` empty, which is how callers tell a failure from a result.
ParsedOptions failure(std::string error) {
    return {std::nullopt, std::move(error)};
}

} // namespace

ParsedOptions parse_run_options(const std::vector<std::string>& args) {
    RunOptions options;
    std::vector<std::string> positional;
    // `record_station` is a plain number whose default 0 is also a valid index, so this flag is
    // what tells a given 0 from no option at all.
    bool record_station_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single dash does not make an option: "-5" lands among the positional arguments and is
        // refused later as a number of seconds.
        if (!arg.starts_with("--")) {
            positional.push_back(arg);
            continue;
        }
        // The flags must be handled before the step below that takes the next argument as a value,
        // or they would swallow it.
        if (arg == "--report") {
            options.report = true;
            continue;
        }
        if (arg == "--exit-without-unload") {
            options.exit_without_unload = true;
            continue;
        }
        if (arg == "--reload") {
            options.reload = true;
            continue;
        }
        if (arg == "--tune-first") {
            options.tune_first = true;
            continue;
        }
        if (arg == "--end-when-held") {
            options.end_when_held = true;
            continue;
        }
        if (i + 1 >= args.size()) return failure(arg + " needs a value");
        // The next argument is taken whatever it looks like and the index moves past it. In
        // "--frames --report" the value is "--report", which then fails as a frame count.
        const std::string& value = args[++i];
        if (arg == "--frames") {
            const auto frames = parse_unsigned(value);
            // The number is parsed in 64 bits and compared before the cast, so 4294967296 is
            // refused instead of becoming 0.
            if (!frames || *frames > UINT32_MAX) return failure("--frames: not a frame count: " + value);
            options.frames = static_cast<std::uint32_t>(*frames);
        } else if (arg == "--rate") {
            const auto rate = parse_unsigned(value);
            if (!rate || *rate == 0 || *rate > 10000) return failure("--rate: not a frame rate: " + value);
            options.rate = static_cast<std::uint32_t>(*rate);
        } else if (arg == "--game-base") {
            const auto base = parse_unsigned(value);
            if (!base) return failure("--game-base: not an address: " + value);
            options.game_base = *base;
        } else if (arg == "--linger") {
            const auto seconds = parse_seconds(value);
            if (!seconds) return failure("--linger: not a number of seconds: " + value);
            options.linger_seconds = *seconds;
        } else if (arg == "--user-profile") {
            options.user_profile = value;
        } else if (arg == "--game-image") {
            options.game_image = value;
        } else if (arg == "--record-wav") {
            if (value.empty()) return failure("--record-wav: no file name");
            options.record_wav = value;
        } else if (arg == "--car-wav") {
            if (value.empty()) return failure("--car-wav: no file name");
            options.car_wav = value;
        } else if (arg == "--tune-out-after" || arg == "--end-after-tune") {
            // Both options share the parse and the error text; the conditional below picks the
            // field that is assigned.
            const auto seconds = parse_seconds(value);
            if (!seconds) return failure(arg + ": not a number of seconds: " + value);
            (arg == "--tune-out-after" ? options.tune_out_after : options.end_after_tune) = *seconds;
        } else if (arg == "--unregister-wait") {
            const auto ms = parse_unsigned(value);
            if (!ms || *ms > UINT32_MAX) return failure("--unregister-wait: not a number of milliseconds: " + value);
            options.unregister_wait_ms = static_cast<std::uint32_t>(*ms);
        } else if (arg == "--drop-tracks-after") {
            const auto frames = parse_unsigned(value);
            if (!frames || *frames == 0 || *frames > UINT32_MAX) return failure("--drop-tracks-after: not a frame count: " + value);
            options.drop_tracks_after = static_cast<std::uint32_t>(*frames);
        } else if (arg == "--stall-ring-at-unload") {
            const auto ms = parse_unsigned(value);
            if (!ms || *ms > 60000) return failure("--stall-ring-at-unload: not a number of milliseconds: " + value);
            options.stall_ring_at_unload = static_cast<std::uint32_t>(*ms);
        } else if (arg == "--client") {
            // The split is at the first x: "1920x1080" gives "1920" and "1080". Hexadecimal sizes
            // therefore do not work here, as "0x780x438" splits into a width of 0 and is refused.
            const std::size_t x = value.find('x');
            const auto width = x == std::string::npos ? std::nullopt : parse_unsigned(value.substr(0, x));
            const auto height = x == std::string::npos ? std::nullopt : parse_unsigned(value.substr(x + 1));
            if (!width || !height || *width == 0 || *height == 0 || *width > 16384 || *height > 16384)
                return failure("--client: not a size like 1920x1080: " + value);
            options.client = std::pair{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
        } else if (arg == "--keys") {
            if (value.empty()) return failure("--keys: no file name");
            options.key_script = value;
        } else if (arg == "--font") {
            if (value.empty()) return failure("--font: no file name");
            options.font = value;
        } else if (arg == "--record-station") {
            const auto index = parse_unsigned(value);
            if (!index || *index > UINT32_MAX) return failure("--record-station: not a station index: " + value);
            options.record_station = static_cast<std::uint32_t>(*index);
            record_station_given = true;
        } else {
            return failure("unknown option " + arg);
        }
    }
    // Two positional arguments are the libraries, in this order, and a third is the run time in
    // seconds.
    if (positional.size() < 2) return failure("the host library and the plug-in library are needed");
    if (positional.size() > 3) return failure("too many arguments");
    options.host_library = positional[0];
    options.plugin_library = positional[1];
    if (positional.size() == 3) {
        options.seconds = parse_seconds(positional[2]);
        if (!options.seconds) return failure("not a number of seconds: " + positional[2]);
    }
    // Equal means both or neither were given, and either case is refused. A given "--frames 0"
    // counts as present.
    if (options.seconds.has_value() == options.frames.has_value())
        return failure("give either SECONDS or --frames N");
    if (record_station_given && !options.record_wav) return failure("--record-station needs --record-wav FILE");
    // The optionals are tested for presence, not for their value, so an empty value given to
    // --game-image still counts as an image.
    if (!options.game_image && (options.reload || options.tune_first || options.car_wav || options.drop_tracks_after))
        return failure("--reload, --tune-first, --car-wav and --drop-tracks-after need the stand-in game (--game-image SPEC)");
    // Presence decides here too: "--tune-out-after 0" needs --tune-first just as 5 would.
    if (!options.tune_first && (options.tune_out_after || options.end_after_tune || options.stall_ring_at_unload))
        return failure("--tune-out-after, --end-after-tune and --stall-ring-at-unload need --tune-first");
    if (options.reload && options.exit_without_unload) return failure("--reload needs the unload");
    return {options, {}};
}

} // namespace palvohook
