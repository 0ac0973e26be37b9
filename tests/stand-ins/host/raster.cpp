/*
 * Paints rectangles, coverage masks and images into an opaque RGB canvas, and reads and writes the
 * image files around it. Every paint function first clips its area to the canvas, then hands
 * single pixels to one shared blend step. Coordinates are fractional for rectangles and images,
 * and a pixel belongs to a shape when its centre does. A picture starts with make_scene, is
 * painted in call order, since later shapes blend over earlier ones, and ends in write_png.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "text.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace palvohook {
namespace {

// Adding 127 before dividing by 255 rounds to the nearest value. Alpha 0 gives `under` and 255
// gives `over` exactly; 100 under 200 at alpha 128 gives 38427 / 255 = 150.
std::uint8_t blend(std::uint8_t under, unsigned over, unsigned alpha) {
    return static_cast<std::uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
}

// Does no bounds check, so callers must clip x and y first. The low byte of `colour` is ignored;
// the strength comes from `alpha` alone.
void blend_pixel(Canvas& canvas, int x, int y, std::uint32_t colour, unsigned alpha) {
    std::uint8_t* p = &canvas.rgb[(static_cast<std::size_t>(y) * canvas.width + x) * 3];
    p[0] = blend(p[0], (colour >> 24) & 0xFF, alpha);
    p[1] = blend(p[1], (colour >> 16) & 0xFF, alpha);
    p[2] = blend(p[2], (colour >> 8) & 0xFF, alpha);
}

// The pixel span [first, last) whose centres lie in [from, to).
std::pair<int, int> span(float from, float to, int limit) {
    // From 1.2 to 3.6 gives ceil(0.7) = 1 and ceil(3.1) = 4, so pixels 1, 2 and 3 are painted.
    // Because the end is exclusive, two rectangles that share an edge do not both blend the same
    // pixel.
    const int first = std::clamp(static_cast<int>(std::ceil(from - 0.5f)), 0, limit);
    const int last = std::clamp(static_cast<int>(std::ceil(to - 0.5f)), 0, limit);
    // A negative width would put the end before the start; this makes the span empty instead.
    return {first, std::max(first, last)};
}

} // namespace

Canvas make_scene(int width, int height) {
    Canvas canvas{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        // Runs from 0 in the top row to 1 in the bottom row; a canvas one row high would otherwise
        // divide by zero.
        const float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
        for (int x = 0; x < width; ++x) {
            // A sky over a road, with faint diagonal stripes.
            const bool stripe = ((x + y) / 40) % 2 == 0;
            std::uint8_t* p = &canvas.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // The channels go from 60, 90, 120 at the top to 130, 50, 40 at the bottom, so even
            // with the stripe's 6 added they fit a byte.
            p[0] = static_cast<std::uint8_t>(60 + 70 * t + (stripe ? 6 : 0));
            p[1] = static_cast<std::uint8_t>(90 - 40 * t + (stripe ? 6 : 0));
            p[2] = static_cast<std::uint8_t>(120 - 80 * t + (stripe ? 6 : 0));
        }
    }
    return canvas;
}

void fill_rect(Canvas& canvas, float left, float top, float width, float height, std::uint32_t colour) {
    const unsigned alpha = colour & 0xFF;
    if (alpha == 0) return;
    const auto [x0, x1] = span(left, left + width, canvas.width);
    const auto [y0, y1] = span(top, top + height, canvas.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend_pixel(canvas, x, y, colour, alpha);
}

void blend_mask(Canvas& canvas, int x, int y, int w, int h, const std::uint8_t* coverage, std::uint32_t colour) {
    const unsigned alpha = colour & 0xFF;
    // A mask that starts off the canvas is entered part way: with y = -3 the first row read is 3,
    // which lands on canvas row 0.
    for (int row = std::max(0, -y); row < h && y + row < canvas.height; ++row)
        for (int col = std::max(0, -x); col < w && x + col < canvas.width; ++col) {
            const unsigned a = coverage[static_cast<std::size_t>(row) * w + col] * alpha / 255;
            if (a != 0) blend_pixel(canvas, x + col, y + row, colour, a);
        }
}

void draw_image(Canvas& canvas, const Image& image, float left, float top, float width, float height, float alpha) {
    if (image.width == 0 || image.height == 0 || width <= 0 || height <= 0) return;
    const auto [x0, x1] = span(left, left + width, canvas.width);
    const auto [y0, y1] = span(top, top + height, canvas.height);
    // Clamping repeats the edge texels, so the neighbours read just outside the image are valid.
    const auto texel = [&](int u, int v, int channel) {
        u = std::clamp(u, 0, image.width - 1);
        v = std::clamp(v, 0, image.height - 1);
        return static_cast<float>(image.rgba[(static_cast<std::size_t>(v) * image.width + u) * 4 + channel]);
    };
    for (int y = y0; y < y1; ++y) {
        // Maps the pixel's centre to texel coordinates in which whole numbers are texel centres.
        // Two texels over four pixels give -0.25 for the first pixel.
        const float v = (static_cast<float>(y) + 0.5f - top) / height * static_cast<float>(image.height) - 0.5f;
        // Floor, not a plain cast, keeps the fraction in 0 to 1 below zero: -0.25 becomes texel -1
        // with fraction 0.75, and both neighbours clamp to texel 0.
        const int v0 = static_cast<int>(std::floor(v));
        const float fv = v - static_cast<float>(v0);
        for (int x = x0; x < x1; ++x) {
            const float u = (static_cast<float>(x) + 0.5f - left) / width * static_cast<float>(image.width) - 0.5f;
            const int u0 = static_cast<int>(std::floor(u));
            const float fu = u - static_cast<float>(u0);
            float c[4];
            for (int channel = 0; channel < 4; ++channel) {
                const float top_row = texel(u0, v0, channel) * (1 - fu) + texel(u0 + 1, v0, channel) * fu;
                const float bottom_row = texel(u0, v0 + 1, channel) * (1 - fu) + texel(u0 + 1, v0 + 1, channel) * fu;
                c[channel] = top_row * (1 - fv) + bottom_row * fv;
            }
            const unsigned a = static_cast<unsigned>(std::lround(c[3] * std::clamp(alpha, 0.0f, 1.0f)));
            // The low byte stays 0 because the alpha is passed to blend_pixel separately.
            const std::uint32_t colour = static_cast<std::uint32_t>(std::lround(c[0])) << 24 |
                                         static_cast<std::uint32_t>(std::lround(c[1])) << 16 |
                                         static_cast<std::uint32_t>(std::lround(c[2])) << 8;
            if (a != 0) blend_pixel(canvas, x, y, colour, a);
        }
    }
}

Image load_image(const std::string& path) {
    const platform::FileBytes file = platform::read_whole_file(path_from_utf8(path));
    if (file.error != platform::FileError::none || file.bytes.empty()) return {};
    int w = 0;
    int h = 0;
    int channels = 0;
    // The final 4 makes the decoder deliver RGBA whatever the file holds, which is the layout
    // draw_image indexes.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.bytes.data()),
                                            static_cast<int>(file.bytes.size()), &w, &h, &channels, 4);
    if (pixels == nullptr) return {};
    Image image{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(pixels);
    return image;
}

bool write_png(const Canvas& canvas, const std::string& path) {
    const auto target = path_from_utf8(path);
    auto temporary = target;
    temporary += ".part";
    std::string bytes;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    // Encodes into memory first, so a failed encode touches no file.
    if (stbi_write_png_to_func(append, &bytes, canvas.width, canvas.height, 3, canvas.rgb.data(), canvas.width * 3) == 0)
        return false;
    // The rename runs only after a complete write, so a failed write leaves an existing target as
    // it was.
    return platform::write_whole_file(temporary, bytes) && platform::rename_replace(temporary, target);
}

} // namespace palvohook
