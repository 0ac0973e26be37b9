#include "runner_game.h"

#include <charconv>

#include "game_image.h"

namespace palvohook {
namespace {

std::optional<std::size_t> parse_index(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value >= standin_game::GAME_FUNCTION_COUNT) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint64_t> load_game_image(const std::string& spec, std::string& error) {
    standin_game::ImageOptions options;
    const std::size_t colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    if (kind != "good") {
        const auto index = colon == std::string::npos ? std::nullopt : parse_index(spec.substr(colon + 1));
        if (!index || (kind != "differ" && kind != "unreadable")) {
            error = "not an image: " + spec + " (good, differ:N or unreadable:N)";
            return std::nullopt;
        }
        if (kind == "differ") options.faults.different_function = *index;
        else options.faults.unreadable_function = *index;
    }
    const auto base = standin_game::create_game_image(options);
    if (!base) error = "the stand-in game could not map its image";
    return base;
}

} // namespace palvohook
