// The pictures of frames: what a person looks at must show the calls where
// the plug-in put them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "host_test.h"

namespace {

// Turns the host's recorded draw calls into a PNG, reads it back as RGB bytes and measures where
// the colours landed. A test issues draw calls, paint writes, loads and deletes the picture, and
// box_of reduces it to the bounds of the pixels that a colour test accepts. Sizes and positions
// are fractions of the frame, chosen with the picture size so that the expected edges fall on
// whole pixels. A width of 0 is how paint reports that the host made no picture.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The clock value in the name keeps files of separate calls and runs apart; nothing is created
// here.
std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("palvohook-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + name);
}

// The current frame painted at width by height and read back.
Picture paint(int width, int height, const char* font = PALVOHOOK_FONT) {
    const auto path = temp_file("frame.png");
    Picture picture;
    if (palvohook_frame_png(PALVOHOOK_CURRENT_FRAME, path.string().c_str(), static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height), font) != 1)
        return picture;
    int channels = 0;
    // Asking for 3 channels gives RGB whatever the PNG holds, which the step of 3 bytes in
    // Picture::at relies on.
    stbi_uc* pixels = stbi_load(path.string().c_str(), &picture.width, &picture.height, &channels, 3);
    if (pixels != nullptr) {
        // The pixels are copied so that stb's own buffer can be freed at once.
        picture.rgb.assign(pixels, pixels + static_cast<std::size_t>(picture.width) * picture.height * 3);
        stbi_image_free(pixels);
    }
    std::filesystem::remove(path);
    return picture;
}

// The box of the pixels that `bright` picks, as [left, right) and [top, bottom).
struct Box {
    // The start values form an inverted box, so the first matching pixel sets all four sides. With
    // no match right stays -1, which the text test uses to detect missing ink.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
template <typename Pick>
Box box_of(const Picture& picture, Pick bright) {
    Box box;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (bright(picture.at(x, y))) {
                box.left = std::min(box.left, x);
                // One is added because the right and bottom ends are exclusive: a lone pixel at x
                // = 16 gives 16 to 17, a width of 1.
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

bool white(const std::uint8_t* p) {
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

using PictureTest = HostTest;

TEST_F(PictureTest, RectanglesLandOnTheirPixelsBlendedByAlpha) {
    // Colours are read as red, green, blue, alpha from the highest byte down. The left edge is
    // 0.25 * 64 = 16 and the right 16 + 0.5 * 64 = 48; the top is 0.25 * 48 = 12 and the bottom 12
    // + 24 = 36.
    drawRect(0.25f, 0.25f, 0.5f, 0.5f, 0xFF0000FFu);       // opaque red: pixels 16..47 by 12..35
    drawRect(0.0f, 0.0f, 0.125f, 0.125f, 0x0000FF80u);     // half blue over the scene: 0..7 by 0..5
    const Picture picture = paint(64, 48);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 48);
    const Box red = box_of(picture, [](const std::uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; });
    EXPECT_EQ(red.left, 16);
    EXPECT_EQ(red.right, 48);
    EXPECT_EQ(red.top, 12);
    EXPECT_EQ(red.bottom, 36);

    // The empty frame is painted as the reference, so the blend is checked without knowing the
    // background's colours.
    palvohook_reset();
    const Picture scene = paint(64, 48);
    ASSERT_EQ(scene.width, 64);
    // The first and the last pixel of the blue rectangle, which is 8 by 6 pixels.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 5}}) {
        const std::uint8_t* under = scene.at(x, y);
        const std::uint8_t* blended = picture.at(x, y);
        EXPECT_NEAR(blended[0], under[0] * 127 / 255, 1) << x << "," << y;
        // Alpha 0x80 is 128 of 255, leaving 127 parts for what lies under it. A background blue of
        // 100 becomes (100 * 127 + 255 * 128) / 255 = 177; the tolerance of 1 allows for rounding.
        EXPECT_NEAR(blended[2], (under[2] * 127 + 255 * 128) / 255, 1) << x << "," << y;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(picture.at(8, 6), picture.at(8, 6) + 3),
              std::vector<std::uint8_t>(scene.at(8, 6), scene.at(8, 6) + 3))
        << "the blue ends at its rectangle";
}

TEST_F(PictureTest, TextIsPlacedByItsAlignmentAndCentredBelowItsY) {
    // "HH" at 40 px to the em is about 60 px wide, its ink a little less; x = 200.
    for (const std::int32_t alignment : {0, 1, 2}) {
        // Without the reset the text of the previous alignment would still be in the frame and
        // widen the box.
        palvohook_reset();
        drawText("HH", 200.0f / 400, 100.0f / 300, 40.0f / 300, 0xFFFFFFFFu, alignment);
        const Picture picture = paint(400, 300);
        const Box ink = box_of(picture, white);
        ASSERT_GE(ink.right, 0) << "alignment " << alignment << ": no text drawn";
        EXPECT_NEAR(ink.right - ink.left, 56, 6) << "alignment " << alignment;
        // The side of the ink that should sit at x = 200 depends on the alignment: its left edge
        // for 0, its middle for 1, its right edge for 2.
        const double anchor = alignment == 0 ? ink.left : alignment == 1 ? (ink.left + ink.right) / 2.0 : ink.right;
        const double bearing = alignment == 0 ? 4 : alignment == 1 ? 0 : -4; // side bearings of H
        EXPECT_NEAR(anchor, 200 + bearing, 2.5) << "alignment " << alignment;
        // The capitals' middle 0.74 sizes below y: 100 + 29.6.
        EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 129.6, 2.0) << "alignment " << alignment;
    }
}

TEST_F(PictureTest, ImagesComeFromTheFileOfTheirTexture) {
    const auto image = temp_file("green.png");
    const std::uint8_t green[4 * 4] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    ASSERT_NE(stbi_write_png(image.string().c_str(), 2, 2, 4, green, 8), 0);
    const std::int32_t id = createTexture(image.string().c_str());
    ASSERT_GE(id, 0);
    drawImage(id, 0.5f, 0.5f, 0.25f, 0.25f, 1.0f);   // 50..74 by 50..74 of 100 by 100
    // Had this drawn anything green, the box would start at 0 instead of 50.
    drawImage(id + 5, 0.0f, 0.0f, 0.25f, 0.25f, 1.0f); // no such texture: nothing
    const Picture picture = paint(100, 100);
    // The image file stays on disk until the frame is painted, since the picture is made from it.
    std::filesystem::remove(image);
    const Box box = box_of(picture, [](const std::uint8_t* p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; });
    EXPECT_EQ(box.left, 50);
    EXPECT_EQ(box.right, 75);
    EXPECT_EQ(box.top, 50);
    EXPECT_EQ(box.bottom, 75);
}

TEST_F(PictureTest, NoPictureWithoutItsFont) {
    // The frame holds only a rectangle and no text, yet an unusable font still means no picture at
    // all.
    drawRect(0, 0, 1, 1, 0xFF0000FFu);
    EXPECT_EQ(paint(16, 16, "no such font.ttf").width, 0);
}

} // namespace
