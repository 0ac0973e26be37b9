#include "runner_game.h"

// Built when the stand-in game is not part of the build (the host on its own).
namespace palvohook {

std::optional<std::uint64_t> load_game_image(const std::string&, std::string& error) {
    error = "no stand-in game in this build";
    return std::nullopt;
}

} // namespace palvohook
