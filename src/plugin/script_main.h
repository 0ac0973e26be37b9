#pragma once
// The script main: start-up, then one pass per game frame until STOP.
#include <cstdint>
#include <optional>

#include "platform/abi.h"
#include "now_playing.h"

struct ScriptState {
    std::optional<std::uint32_t> tuned;
    std::optional<std::uint64_t> last_apply_try; // monotonic ns
    NowPlayingTexts now_playing_texts;
    std::size_t text_rotation = 0;
    std::uint32_t seen_generation = 0;
};

void PALVO_CALL script_main();
