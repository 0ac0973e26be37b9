#pragma once
// Draw calls and input blocks, grouped by the frame they were made in: the
// current frame and the completed one right before it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "palvohook_control.h"

namespace palvohook {

struct DrawCall {
    PalvohookDraw draw{};
    std::string text; // drawText only
};

void record_draw(const DrawCall& call);
void record_block(std::uint32_t what);

// `frame`: PALVOHOOK_CURRENT_FRAME or PALVOHOOK_COMPLETED_FRAME.
std::size_t draw_count(int frame);
std::optional<DrawCall> draw_call(int frame, std::size_t index);
std::size_t block_count(int frame);
std::optional<std::uint32_t> block_value(int frame, std::size_t index);

void reset_frame_records();

} // namespace palvohook
