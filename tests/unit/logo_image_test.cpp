#include <gtest/gtest.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
    const std::string jpeg = jpeg_file(image_of(64, 64, pattern), JpegKind::baseline);
    const std::string bmp = bmp_of(solid(8, 8, {1, 2, 3, 255}), 3);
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
        {"jpeg cut short in its scan", jpeg.substr(0, (jpeg.find("\xFF\xDA") + jpeg.size()) / 2)},
        {"jpeg of tables only", jpeg.substr(0, jpeg.find("\xFF\xC0")) + "\xFF\xD9"},
        {"truncated bmp", bmp.substr(0, bmp.size() - 1)},
        {"rle bmp", [&] { std::string b = bmp; b[30] = 1; return b; }()},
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
    // A bitmap of one bit a pixel: 16.8 MB of file for 537.6 MB of RGBA.
    BmpSpec bits;
    bits.width = 12000;
    bits.height = 11200;
    bits.bits = 1;
    bits.palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    bits.rows = std::string(std::size_t{1500} * 11200, '\x55');
    EXPECT_FALSE(decode_rgba(bmp_file(bits)));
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

namespace {

// Freed heap blocks full of one 32-bit pattern, as an earlier decode leaves
// them: a decoder that reads memory it never wrote meets this garbage.
void leave_garbage_on_the_heap() {
    for (std::size_t size = 1024; size <= 98304; size += 1024) {
        std::vector<std::uint32_t> block(size / 4, 0x3FFFFFFF);
        volatile std::uint32_t sink = block[size / 8];
        (void)sink;
    }
}

// A baseline JPEG whose scan names Huffman tables 3 for its second component,
// tables the file never defines.
std::string jpeg_with_undefined_tables() {
    std::string jpeg = jpeg_of(image_of(64, 64, pattern));
    const std::size_t sos = jpeg.find("\xFF\xDA");
    EXPECT_NE(sos, std::string::npos);
    // FF DA, length (2), count (1), then per component its id and table byte.
    jpeg[sos + 5 + 2 + 1] = '\x33';
    return jpeg;
}

} // namespace

TEST(DecodeRgba, JpegNamingUndefinedHuffmanTablesIsRefused) {
    const std::string jpeg = jpeg_with_undefined_tables();
    for (int round = 0; round < 20; ++round) {
        leave_garbage_on_the_heap();
        EXPECT_FALSE(decode_rgba(jpeg)) << round;
    }
}

TEST(DecodeRgba, PngPalettesGreysAndInterlacing) {
    // A 4-bit palette whose first two entries carry alpha (tRNS).
    const std::string plte = png_chunk("PLTE", std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9));
    const std::string trns = png_chunk("tRNS", std::string("\x00\x80", 2));
    const auto palette = decode_rgba(claimed_png(3, 1, 4, 3, std::string("\0\x01\x20", 3), plte + trns));
    ASSERT_TRUE(palette);
    EXPECT_EQ(pixel_at(*palette, 0, 0), (Pixel{255, 0, 0, 0}));
    EXPECT_EQ(pixel_at(*palette, 1, 0), (Pixel{0, 255, 0, 128}));
    EXPECT_EQ(pixel_at(*palette, 2, 0), (Pixel{0, 0, 255, 255}));
    // 1-bit grey: 0 and 1 are black and white.
    const auto bits = decode_rgba(claimed_png(2, 1, 1, 0, std::string("\0\x40", 2)));
    ASSERT_TRUE(bits);
    EXPECT_EQ(pixel_at(*bits, 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(*bits, 1, 0), (Pixel{255, 255, 255, 255}));
    // 16-bit grey with alpha: the high bytes, with no gamma applied.
    const auto grey_alpha = decode_rgba(claimed_png(1, 1, 16, 4, std::string("\0\xAB\xCD\x12\xFF", 5)));
    ASSERT_TRUE(grey_alpha);
    EXPECT_EQ(pixel_at(*grey_alpha, 0, 0), (Pixel{0xAB, 0xAB, 0xAB, 0x12}));
    // Interlaced: every pass puts its pixels where they belong.
    const Image image = image_of(11, 9, pattern);
    expect_pixels(decode_rgba(claimed_png(11, 9, 8, 6, adam7_rows(image), "", true)), image, 0, true, "interlaced");
    EXPECT_FALSE(decode_rgba(claimed_png(11, 9, 8, 6, adam7_rows(image).substr(0, 200), "", true)));
}

namespace {

// A literal's bytes, zeros included.
template <std::size_t N>
std::string raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

} // namespace

TEST(DecodeRgba, BmpLayouts) {
    const Pixel red{255, 0, 0, 255};
    const Pixel green{0, 255, 0, 255};
    const Pixel blue{0, 0, 255, 255};
    const Pixel white{255, 255, 255, 255};
    const std::string two_rows = bmp_row(raw("\x00\x00\xFF\x00\xFF\x00")) + bmp_row(raw("\xFF\x00\x00\xFF\xFF\xFF"));
    const struct {
        const char* what;
        BmpSpec spec;
        std::vector<std::vector<Pixel>> rows; // top to bottom
    } cases[] = {
        // Rows bottom-up; 24 bits as B, G, R.
        {"24-bit", {40, 2, 2, 24, 0, {}, {}, two_rows},
         {{blue, white}, {red, green}}},
        {"top-down", {40, 2, -2, 24, 0, {}, {}, two_rows},
         {{red, green}, {blue, white}}},
        {"1-bit palette", {40, 3, 1, 1, 0, {}, {red, blue}, bmp_row(raw("\xA0"))}, {{blue, red, blue}}},
        {"4-bit palette", {40, 3, 1, 4, 0, {}, {red, green, blue}, bmp_row(raw("\x21\x00"))}, {{blue, green, red}}},
        {"8-bit palette, index past its end black",
         {40, 2, 1, 8, 0, {}, {red, green}, bmp_row(raw("\x01\x07"))},
         {{green, {0, 0, 0, 255}}}},
        {"os/2 header", {12, 2, 1, 8, 0, {}, {red, green}, bmp_row(raw("\x01\x00"))}, {{green, red}}},
        // 16 bits without masks: 5 bits each, widened by repeating their bits.
        {"16-bit 555", {40, 2, 1, 16, 0, {}, {}, bmp_row(raw("\x00\x7C\x10\x42"))},
         {{red, {132, 132, 132, 255}}}},
        {"16-bit 565 masks", {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, bmp_row(raw("\xE0\x07\x10\x84"))},
         {{green, {132, 130, 132, 255}}}},
        // 32 bits with an alpha mask in a V4 header; all-zero alpha means opaque.
        {"32-bit masks with alpha",
         {108, 1, 1, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {}, raw("\x10\x20\x30\x40")},
         {{{0x10, 0x20, 0x30, 0x40}}}},
        {"32-bit alpha all zero", {40, 1, 1, 32, 0, {}, {}, raw("\x30\x20\x10\x00")}, {{{0x10, 0x20, 0x30, 255}}}},
        {"32-bit masks without alpha", {40, 1, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, {}, raw("\x30\x20\x10\x77")},
         {{{0x10, 0x20, 0x30, 255}}}},
    };
    for (const auto& c : cases) {
        const auto got = decode_rgba(bmp_file(c.spec));
        ASSERT_TRUE(got) << c.what;
        ASSERT_EQ(got->height, c.rows.size()) << c.what;
        ASSERT_EQ(got->width, c.rows[0].size()) << c.what;
        for (std::uint32_t y = 0; y < got->height; ++y)
            for (std::uint32_t x = 0; x < got->width; ++x)
                EXPECT_EQ(pixel_at(*got, x, y), c.rows[y][x]) << c.what << " " << x << "," << y;
    }
    // Rows past the end of the file, colour masks of zero, a width of zero.
    EXPECT_FALSE(decode_rgba(bmp_file({40, 2, 3, 24, 0, {}, {}, bmp_row(raw("\x00\x00\xFF\x00\xFF\x00"))})));
    EXPECT_FALSE(decode_rgba(bmp_file({40, 1, 1, 32, 3, {0, 0xFF00, 0xFF}, {}, raw("\x30\x20\x10\x77")})));
    EXPECT_FALSE(decode_rgba(bmp_file({40, 0, 1, 24, 0, {}, {}, ""})));
}

TEST(DecodeRgba, JpegKinds) {
    const Image smooth = image_of(40, 24, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 10), 100, 255};
    });
    expect_pixels(decode_rgba(jpeg_file(smooth, JpegKind::baseline)), smooth, 12, false, "baseline");
    expect_pixels(decode_rgba(jpeg_file(smooth, JpegKind::progressive)), smooth, 12, false, "progressive");
    const Image grey = image_of(40, 24, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t r = pixel_at(smooth, x, y)[0];
        return Pixel{r, r, r, 255};
    });
    expect_pixels(decode_rgba(jpeg_file(grey, JpegKind::grey)), grey, 4, false, "grey");
    // Adobe's CMYK holds the light, not the ink: the colour is C, M, Y times K.
    const Image cmyk = solid(16, 16, {200, 100, 50, 128});
    expect_pixels(decode_rgba(jpeg_file(cmyk, JpegKind::cmyk)), solid(16, 16, {100, 50, 25, 255}), 3, false, "cmyk");
}

namespace {

// A stop that is asked each time and answers yes from its `after`-th question on.
struct CountedStop {
    int after = 1 << 30;
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    bool operator()() const { return ++*asked >= after; }
};

} // namespace

TEST(DecodeRgba, AsksToStopBetweenRowsAndGivesUp) {
    const Image image = image_of(40, 30, pattern);
    const auto none = [](auto, auto) { return false; };
    const struct {
        const char* what;
        std::string bytes;
        int least_asked; // once a row at least
    } cases[] = {
        {"png", png_of(image), 30},
        {"interlaced png", claimed_png(40, 30, 8, 6, adam7_rows(image), "", true), 30 * 7},
        {"jpeg", jpeg_file(image, JpegKind::baseline), 30},
        {"progressive jpeg", jpeg_file(image, JpegKind::progressive), 30},
        {"bmp", bmp_of(image, 3), 30},
        {"ico with a bitmap", ico_of({{40, 30, 32, icon_bitmap(image, 24, none)}}), 60},
        {"ico with a png", ico_of({{40, 30, 32, png_of(image)}}), 30},
    };
    for (const auto& c : cases) {
        CountedStop never;
        DecodeLimits limits;
        limits.stop = never;
        ASSERT_TRUE(decode_rgba(c.bytes, limits)) << c.what;
        EXPECT_GE(*never.asked, c.least_asked) << c.what;
        // Given up at its second question, halfway or at the last one: no image.
        for (const int after : {2, *never.asked / 2, *never.asked}) {
            CountedStop stop;
            stop.after = after;
            limits.stop = stop;
            EXPECT_FALSE(decode_rgba(c.bytes, limits)) << c.what << " stopped at question " << after;
            EXPECT_EQ(*stop.asked, after) << c.what;
        }
    }
}

TEST(LogoPng, AsksToStopBetweenStripsAndGivesUp) {
    const Image image = image_of(300, 200, pattern);
    CountedStop never;
    ASSERT_TRUE(logo_png(image, never));
    EXPECT_GE(*never.asked, 16);
    for (const int after : {1, *never.asked / 2, *never.asked}) {
        CountedStop stop;
        stop.after = after;
        EXPECT_FALSE(logo_png(image, stop)) << after;
    }
}

TEST(LogoPng, StripsMakeTheImageOfOneWholeResize) {
    // The resize runs a strip of rows at a time; put together they must be
    // the bytes one resize of the whole square gives, so that a logo's PNG
    // and hash do not depend on how the work was cut.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1},   {3, 5},     {200, 200}, {255, 255}, {256, 256},
                                                             {257, 300}, {300, 200}, {1000, 999}, {2003, 2003}};
    for (const auto& [width, height] : sizes) {
        const Image image = image_of(width, height, [](std::uint32_t x, std::uint32_t y) {
            return Pixel{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3 ^ x),
                         static_cast<std::uint8_t>((x * y) >> 3), static_cast<std::uint8_t>(x + 2 * y)};
        });
        const std::uint32_t side = std::min(width, height);
        const std::uint8_t* const square =
            image.pixels.data() + (std::size_t{(height - side) / 2} * width + (width - side) / 2) * 4;
        Image whole = solid(256, 256, {0, 0, 0, 0});
        ASSERT_EQ(stbir_resize_uint8_generic(square, static_cast<int>(side), static_cast<int>(side),
                                             static_cast<int>(width * 4), whole.pixels.data(), 256, 256, 256 * 4, 4, 3,
                                             0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
                                             nullptr),
                  1);
        const auto logo = logo_png(image);
        ASSERT_TRUE(logo);
        EXPECT_EQ(*logo, *encode_png(whole)) << width << " by " << height;
    }
}
