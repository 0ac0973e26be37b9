#include <gtest/gtest.h>

#include <string>

#include "logo_fixtures.h"
#include "logo_image.h"

using namespace logo_fixtures;

namespace {

// Two colours in a pattern that shows flips, mirrors and shifted rows.
Pixel pattern(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 30), static_cast<std::uint8_t>(x == y ? 255 : 0),
            static_cast<std::uint8_t>(x < 2 ? 255 : 128)};
}

void expect_pixels(const std::optional<Image>& got, const Image& want, int tolerance, bool compare_alpha,
                   const std::string& what) {
    ASSERT_TRUE(got) << what;
    ASSERT_EQ(got->width, want.width) << what;
    ASSERT_EQ(got->height, want.height) << what;
    for (std::uint32_t y = 0; y < want.height; ++y)
        for (std::uint32_t x = 0; x < want.width; ++x) {
            const Pixel g = pixel_at(*got, x, y);
            const Pixel w = pixel_at(want, x, y);
            for (std::size_t c = 0; c < (compare_alpha ? 4u : 3u); ++c)
                ASSERT_NEAR(g[c], w[c], tolerance) << what << " at " << x << "," << y << " channel " << c;
            if (!compare_alpha) {
                ASSERT_EQ(g[3], 255) << what;
            }
        }
}

} // namespace

TEST(DecodeRgba, EveryKindByContent) {
    const Image image = image_of(5, 4, pattern);
    const Image opaque = image_of(5, 4, [](std::uint32_t x, std::uint32_t y) {
        Pixel p = pattern(x, y);
        p[3] = 255;
        return p;
    });
    const Image smooth = image_of(16, 16, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 100, 255};
    });
    expect_pixels(decode_rgba(png_of(image)), image, 0, true, "png");
    expect_pixels(decode_rgba(bmp_of(image, 3)), opaque, 0, false, "24-bit bmp");
    expect_pixels(decode_rgba(bmp_of(image, 4)), image, 0, true, "32-bit bmp");
    expect_pixels(decode_rgba(jpeg_of(smooth)), smooth, 12, false, "jpeg");
    expect_pixels(decode_rgba(ico_of({{5, 4, 32, png_of(image)}})), image, 0, true, "ico with a png");
    expect_pixels(decode_rgba(ico_of({{5, 4, 32, icon_bitmap(image, 32, [](auto, auto) { return false; })}})), image, 0,
                  true, "ico with a 32-bit bitmap");
}

TEST(DecodeRgba, OtherDepthsBecomeEightBitRgba) {
    // Grey 8-bit, two pixels.
    const auto grey = decode_rgba(claimed_png(2, 1, 8, 0, std::string("\0\x10\xF0", 3)));
    ASSERT_TRUE(grey);
    EXPECT_EQ(pixel_at(*grey, 0, 0), (Pixel{0x10, 0x10, 0x10, 255}));
    EXPECT_EQ(pixel_at(*grey, 1, 0), (Pixel{0xF0, 0xF0, 0xF0, 255}));
    // 16-bit RGBA: the high bytes.
    const auto deep = decode_rgba(claimed_png(1, 1, 16, 6, std::string("\0\xFF\xFF\x80\x00\x12\x34\x00\x01", 9)));
    ASSERT_TRUE(deep);
    EXPECT_EQ(pixel_at(*deep, 0, 0), (Pixel{0xFF, 0x80, 0x12, 0x00}));
}

TEST(DecodeRgba, IconTakesTheLargestEntry) {
    const Image small = solid(16, 16, {255, 0, 0, 255});
    const Image large = solid(48, 48, {0, 0, 255, 255});
    const Image huge = solid(256, 256, {0, 255, 0, 255});
    const auto none = [](auto, auto) { return false; };
    const auto got = decode_rgba(ico_of({{16, 16, 32, icon_bitmap(small, 32, none)},
                                         {48, 48, 32, png_of(large)},
                                         {0, 0, 32, png_of(huge)},  // 0 in the directory means 256
                                         {32, 32, 32, png_of(solid(32, 32, {9, 9, 9, 255}))}}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 256u);
    EXPECT_EQ(pixel_at(*got, 100, 100), (Pixel{0, 255, 0, 255}));
}

TEST(DecodeRgba, IconMaskMakesPixelsTransparent) {
    const Image colours = image_of(33, 3, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 50), 10, 0};
    });
    // A diagonal and the last column (past the first 32-bit mask word) are masked.
    const auto masked = [](std::uint32_t x, std::uint32_t y) { return x == y || x == 32; };
    for (const std::uint32_t bits : {24u, 32u}) { // 32-bit with every alpha 0: the mask decides
        const auto got = decode_rgba(ico_of({{33, 3, bits, icon_bitmap(colours, bits, masked)}}));
        ASSERT_TRUE(got) << bits;
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 33; ++x) {
                Pixel want = pixel_at(colours, x, y);
                want[3] = 255;
                if (masked(x, y)) want = {0, 0, 0, 0};
                ASSERT_EQ(pixel_at(*got, x, y), want) << bits << " bits at " << x << "," << y;
            }
    }
    // 32-bit pixels with their own alpha ignore the mask.
    const Image translucent = solid(4, 4, {10, 20, 30, 77});
    const auto own = decode_rgba(ico_of({{4, 4, 32, icon_bitmap(translucent, 32, [](auto, auto) { return true; })}}));
    expect_pixels(own, translucent, 0, true, "own alpha");
}

TEST(DecodeRgba, RefusesWhatIsNoSupportedImage) {
    const std::string png = png_of(solid(8, 8, {1, 2, 3, 4}));
    const std::string bitmap = icon_bitmap(solid(8, 8, {1, 2, 3, 255}), 32, [](auto, auto) { return false; });
    std::string far_offset = ico_of({{8, 8, 32, png}});
    far_offset[6 + 12] = '\x7F'; // the entry's offset points past the end
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "logo = a.png\n"},
        {"truncated png", png.substr(0, png.size() / 2)},
        {"png signature alone", png.substr(0, 8)},
        {"bm and nothing", "BM"},
        {"gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
        {"tga-like bytes", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x20\0\xFF\xFF\xFF\xFF", 22)},
        {"jpeg marker alone", "\xFF\xD8\xFF"},
        {"icon without entries", std::string("\0\0\1\0\0\0", 6)},
        {"icon directory cut short", ico_of({{8, 8, 32, png}}).substr(0, 12)},
        {"icon entry past the end", far_offset},
        {"icon bitmap cut short", ico_of({{8, 8, 32, bitmap.substr(0, 60)}})},
        {"cursor, not icon", [&] { std::string c = ico_of({{8, 8, 32, png}}); c[2] = 2; return c; }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_rgba(c.bytes)) << c.what;
}

TEST(DecodeRgba, DimensionLimit) {
    EXPECT_TRUE(decode_rgba(png_of(solid(12000, 1, {1, 2, 3, 255}))));
    EXPECT_TRUE(decode_rgba(png_of(solid(1, 12000, {1, 2, 3, 255}))));
    EXPECT_FALSE(decode_rgba(png_of(solid(12001, 1, {1, 2, 3, 255}))));
    EXPECT_FALSE(decode_rgba(png_of(solid(1, 12001, {1, 2, 3, 255}))));
    EXPECT_FALSE(decode_rgba(bmp_of(solid(12001, 1, {1, 2, 3, 255}), 3)));
    EXPECT_FALSE(decode_rgba(ico_of({{0, 1, 24, icon_bitmap(solid(12001, 1, {1, 2, 3, 255}), 24,
                                                             [](auto, auto) { return false; })}})));
}

TEST(DecodeRgba, DecompressionBombsAreRefused) {
    // 12000 by 12000 within the dimension limit, but 576000000 bytes of RGBA
    // beyond the allocation limit: a 1-bit image of zeros, about 18 KB of file.
    const std::string zeros(12000 * (1 + 12000 / 8), '\0');
    const std::string bomb = claimed_png(12000, 12000, 1, 0, zeros);
    ASSERT_LT(bomb.size(), 40000u);
    EXPECT_FALSE(decode_rgba(bomb));
    // Claims with next to no data behind them.
    EXPECT_FALSE(decode_rgba(claimed_png(12000, 12000, 8, 6, std::string(100, '\0'))));
    EXPECT_FALSE(decode_rgba(claimed_png(11000, 11000, 8, 2, std::string(100, '\0'))));
    // The thread can decode again afterwards: nothing stays counted.
    EXPECT_TRUE(decode_rgba(png_of(solid(64, 64, {1, 2, 3, 4}))));
}

TEST(Premultiply, ColourTimesAlphaRoundedDown) {
    const auto got = decode_rgba_premultiplied(png_of(image_of(3, 1, [](std::uint32_t x, std::uint32_t) {
        return x == 0 ? Pixel{200, 100, 50, 128} : x == 1 ? Pixel{255, 255, 255, 1} : Pixel{255, 17, 3, 0};
    })));
    ASSERT_TRUE(got);
    EXPECT_EQ(pixel_at(*got, 0, 0), (Pixel{100, 50, 25, 128}));
    EXPECT_EQ(pixel_at(*got, 1, 0), (Pixel{1, 1, 1, 1}));
    EXPECT_EQ(pixel_at(*got, 2, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_FALSE(decode_rgba_premultiplied("not an image"));

    // Every colour and alpha against the plain formula.
    Image all = image_of(256, 256, [](std::uint32_t c, std::uint32_t a) {
        return Pixel{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c),
                     static_cast<std::uint8_t>(a)};
    });
    premultiply(all);
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c < 256; ++c) {
            const Pixel p = pixel_at(all, c, a);
            ASSERT_EQ(p[0], c * a / 255) << c << " " << a;
            ASSERT_EQ(p[1], (255 - c) * a / 255) << c << " " << a;
            ASSERT_EQ(p[3], a);
        }
}

TEST(LogoPng, CentredSquareResizedTo256) {
    // Columns 50 to 249 are the middle square; any colour of the sides in the
    // result means the cut is off.
    const Image wide = image_of(300, 200, [](std::uint32_t x, std::uint32_t) {
        return x < 50 ? Pixel{255, 0, 0, 255} : x < 250 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 255, 255};
    });
    const Image tall = image_of(200, 300, [](std::uint32_t, std::uint32_t y) {
        return y < 50 ? Pixel{255, 0, 0, 255} : y < 250 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 255, 255};
    });
    for (const Image* source : {&wide, &tall}) {
        const auto png = logo_png(*source);
        ASSERT_TRUE(png);
        const auto logo = decode_rgba(*png);
        ASSERT_TRUE(logo);
        ASSERT_EQ(logo->width, 256u);
        ASSERT_EQ(logo->height, 256u);
        for (std::uint32_t y = 0; y < 256; ++y)
            for (std::uint32_t x = 0; x < 256; ++x) ASSERT_EQ(pixel_at(*logo, x, y), (Pixel{0, 255, 0, 255})) << x << "," << y;
    }
    // The square keeps its orientation: a gradient runs the same way after resizing.
    const Image ramp = image_of(300, 200, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x < 50 ? 0 : x >= 250 ? 255 : x - 50), static_cast<std::uint8_t>(y), 0, 255};
    });
    const auto ramp_logo = decode_rgba(*logo_png(ramp));
    ASSERT_TRUE(ramp_logo);
    EXPECT_LT(pixel_at(*ramp_logo, 0, 0)[0], 3);
    EXPECT_GT(pixel_at(*ramp_logo, 255, 0)[0], 196);
    EXPECT_LT(pixel_at(*ramp_logo, 0, 0)[1], 3);
    EXPECT_GT(pixel_at(*ramp_logo, 0, 255)[1], 196);
}

TEST(LogoPng, SmallImagesAreEnlargedAndAlphaStaysStraight) {
    for (const Pixel p : {Pixel{200, 100, 50, 128}, Pixel{7, 8, 9, 255}, Pixel{255, 255, 255, 1}}) {
        const auto logo = decode_rgba(*logo_png(solid(1, 1, p)));
        ASSERT_TRUE(logo);
        ASSERT_EQ(logo->width, 256u);
        for (std::uint32_t y = 0; y < 256; y += 5)
            for (std::uint32_t x = 0; x < 256; x += 5) ASSERT_EQ(pixel_at(*logo, x, y), p) << x << "," << y;
    }
    // Transparent pixels lend no colour: a red half against a transparent green one.
    const Image half = image_of(100, 100, [](std::uint32_t x, std::uint32_t) {
        return x < 50 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 0};
    });
    const auto logo = decode_rgba(*logo_png(half));
    ASSERT_TRUE(logo);
    for (std::uint32_t x = 0; x < 256; ++x) {
        const Pixel p = pixel_at(*logo, x, 100);
        if (p[3] > 0) {
            EXPECT_EQ(p[1], 0) << x;
        }
    }
}
