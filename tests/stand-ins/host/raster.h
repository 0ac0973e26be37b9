#pragma once
// A frame's draw calls as a picture a person can look at: rectangles and
// images painted over a stand-in game scene, text with a TrueType font
// (raster_text.h). Pixel coordinates; colours 0xRRGGBBAA, alpha blended.
#include <cstdint>
#include <string>
#include <vector>

namespace palvohook {

struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // opaque, row by row
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A dark scene behind the menu, so that its translucent fills show as such.
Canvas make_scene(int width, int height);
// Blends `colour` over the pixels whose centres lie inside the rectangle.
void fill_rect(Canvas& canvas, float left, float top, float width, float height, std::uint32_t colour);
// Blends `coverage` (0..255 per pixel, `w` by `h`) placed at (x, y) in `colour`.
void blend_mask(Canvas& canvas, int x, int y, int w, int h, const std::uint8_t* coverage, std::uint32_t colour);
// The image scaled (bilinear) over the rectangle, times `alpha`.
void draw_image(Canvas& canvas, const Image& image, float left, float top, float width, float height, float alpha);
// Decodes an image file (PNG, JPEG, BMP); empty on failure.
Image load_image(const std::string& path);
// Written to a temporary file beside `path`, then renamed onto it.
bool write_png(const Canvas& canvas, const std::string& path);

} // namespace palvohook
