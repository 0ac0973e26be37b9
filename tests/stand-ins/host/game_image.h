#pragma once
// What palvohook-run does with --game-image: a stand-in game maps the image
// into the process and hands back the base address getGameBase reports.
// None exists yet, so the runner refuses the flag; the stand-in game sets
// GAME_IMAGE_LOADER to its own function.
#include <cstdint>
#include <optional>
#include <string>

namespace palvohook {

using GameImageLoader = std::optional<std::uint64_t> (*)(const std::string& image, std::string& error);

inline constexpr GameImageLoader GAME_IMAGE_LOADER = nullptr;

} // namespace palvohook
