/*
 * Loads a TrueType font and draws UTF-8 text with it onto a canvas. load_font gives a shared,
 * read-only font or null; draw_text measures the whole line with text_width to find its start,
 * then rasterises glyph by glyph and leaves blending and clipping to blend_mask. Measuring and
 * drawing advance by the same widths and kerning, and must stay in step or centred and
 * right-aligned text shifts.
 */
#include "raster_text.h"

#include <cmath>
#include <vector>

#include "platform/platform.h"
#include "text.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace palvohook {

// `info` keeps a pointer into `bytes`, so the two must live together and `bytes` must not change
// or move once the font is initialised.
struct Font {
    std::string bytes;
    stbtt_fontinfo info{};
    float cap_height = 0.7f; // of the em
};

namespace {

std::vector<char32_t> scalars_of(std::string_view text) {
    std::vector<char32_t> scalars;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = decode_utf8_at(text, i);
        scalars.push_back(sequence.valid ? sequence.cp : U'\uFFFD');
        // An invalid sequence must still report a length of at least 1, or this loop would not
        // end.
        i += sequence.length;
    }
    return scalars;
}

} // namespace

std::shared_ptr<const Font> load_font(const std::string& path) {
    platform::FileBytes file = platform::read_whole_file(path_from_utf8(path));
    if (file.error != platform::FileError::none || file.bytes.empty()) return nullptr;
    auto font = std::make_shared<Font>();
    // Moved into its final place before the data pointer is taken from it.
    font->bytes = std::move(file.bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(font->bytes.data());
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || stbtt_InitFont(&font->info, data, offset) == 0) return nullptr;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The top of 'H' above the baseline, scaled to an em of 1: 1434 units in an em of 2048 give
    // 0.70. A font without that glyph keeps the default.
    if (stbtt_GetCodepointBox(&font->info, 'H', &x0, &y0, &x1, &y1) != 0)
        font->cap_height = static_cast<float>(y1) * stbtt_ScaleForMappingEmToPixels(&font->info, 1.0f);
    return font;
}

float text_width(const Font& font, std::string_view text, float size) {
    const float scale = stbtt_ScaleForMappingEmToPixels(&font.info, size);
    float width = 0.0f;
    const std::vector<char32_t> scalars = scalars_of(text);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, static_cast<int>(scalars[i]), &advance, &bearing);
        width += static_cast<float>(advance) * scale;
        if (i + 1 < scalars.size())
            width += static_cast<float>(stbtt_GetCodepointKernAdvance(&font.info, static_cast<int>(scalars[i]),
                                                                      static_cast<int>(scalars[i + 1]))) * scale;
    }
    return width;
}

void draw_text(Canvas& canvas, const Font& font, std::string_view text, float x, float y, float size,
               std::uint32_t colour, std::int32_t alignment) {
    if (size <= 0.0f) return;
    const float scale = stbtt_ScaleForMappingEmToPixels(&font.info, size);
    const float width = text_width(font, text, size);
    // For x = 100 and a width of 80 the pen starts at 60 for alignment 1, at 20 for 2 and at 100
    // for other values.
    float pen = alignment == 1 ? x - width / 2 : alignment == 2 ? x - width : x;
    // Centres the capitals 0.74 of the size below y. With y = 0, size 20 and cap height 0.7 the
    // baseline is 14.8 + 7 = 21.8, rounded to row 22.
    const float baseline = y + 0.74f * size + font.cap_height * size / 2;
    const int base_row = static_cast<int>(std::lround(baseline));
    const std::vector<char32_t> scalars = scalars_of(text);
    std::vector<unsigned char> coverage;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const int code = static_cast<int>(scalars[i]);
        // Splits the pen into a whole column and a fraction from 0 to 1, also left of the canvas.
        // The glyph is rasterised at that fraction, so spacing is not rounded per letter.
        const int whole = static_cast<int>(std::floor(pen));
        const float shift = pen - static_cast<float>(whole);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, code, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            coverage.assign(static_cast<std::size_t>(w) * h, 0);
            stbtt_MakeCodepointBitmapSubpixel(&font.info, coverage.data(), w, h, w, scale, scale, shift, 0.0f, code);
            blend_mask(canvas, whole + x0, base_row + y0, w, h, coverage.data(), colour);
        }
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info, code, &advance, &bearing);
        pen += static_cast<float>(advance) * scale;
        if (i + 1 < scalars.size())
            pen += static_cast<float>(stbtt_GetCodepointKernAdvance(&font.info, code, static_cast<int>(scalars[i + 1]))) *
                   scale;
    }
}

} // namespace palvohook
