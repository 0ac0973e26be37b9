#pragma once
// What palvohook-run does with --game-image SPEC: the stand-in game maps its
// image into the process and the base becomes what getGameBase reports.
//   good | differ:N | unreadable:N   (N: a build-table index)
#include <cstdint>
#include <optional>
#include <string>

namespace palvohook {

std::optional<std::uint64_t> load_game_image(const std::string& spec, std::string& error);

} // namespace palvohook
