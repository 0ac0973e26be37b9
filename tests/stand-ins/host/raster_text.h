#pragma once
// Text for the pictures of frames, with a TrueType font file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "raster.h"

namespace palvohook {

struct Font;
// Null when the file cannot be read or is no TrueType font.
std::shared_ptr<const Font> load_font(const std::string& path);

// Pixel width of the text at `size` pixels to the em.
float text_width(const Font& font, std::string_view text, float size);
// As drawText places a text: x is its left end, centre or right end by
// `alignment` (0, 1, 2); y is the top of the line, with the middle of its
// capital letters 0.74 sizes below it (where the menu's layout centres it).
void draw_text(Canvas& canvas, const Font& font, std::string_view text, float x, float y, float size,
               std::uint32_t colour, std::int32_t alignment);

} // namespace palvohook
