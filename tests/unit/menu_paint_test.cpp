// The menu's drawing primitives and its layout, checked on the host calls.
#include <gtest/gtest.h>

#include <cmath>

#include "draw_recorder.h"
#include "menu_layout.h"
#include "menu_paint.h"
#include "menu_text.h"
#include "platform/platform.h"

namespace {

using namespace draw_recorder;

// Pixel values handed over as fractions come back within float error.
constexpr float PIXEL = 1e-3f;

// The scale is height / 1080 and the virtual width is width / scale. The expected panel is 1480
// wide and centred: (1920 - 1480) / 2 = 220. At 1280 x 1024 the virtual width is 1350, too narrow
// for that, so a margin of 40 stays on each side. The split lies 0.4 of the panel width in, 220 +
// 592 = 812, and the right column keeps 26 from the split and from the panel's edge: 1700 - 26 -
// 838 = 836. Sizes below 320 or 200, or an unknown size, get the 1920 x 1080 layout.
TEST(MenuLayout, ByClientSize) {
    struct Case {
        const char* what;
        std::optional<platform::ClientSize> client; // none: GetClientRect fails
        float scale, virtual_width, panel_left, split, panel_right, right_x, right_width;
    };
    const Case cases[] = {
        {"1920 x 1080", platform::ClientSize{1920, 1080}, 1.0f, 1920, 220, 812, 1700, 838, 836},
        {"2560 x 1440", platform::ClientSize{2560, 1440}, 1440.0f / 1080, 1920, 220, 812, 1700, 838, 836},
        {"1280 x 1024", platform::ClientSize{1280, 1024}, 1024.0f / 1080, 1350, 40, 548, 1310, 574, 710},
        {"3440 x 1440", platform::ClientSize{3440, 1440}, 1440.0f / 1080, 2580, 550, 1142, 2030, 1168, 836},
        {"narrower than 320", platform::ClientSize{300, 800}, 1.0f, 1920, 220, 812, 1700, 838, 836},
        {"lower than 200", platform::ClientSize{1920, 199}, 1.0f, 1920, 220, 812, 1700, 838, 836},
        {"smallest taken", platform::ClientSize{320, 200}, 200.0f / 1080, 1728, 124, 716, 1604, 742, 836},
        {"no client rectangle", std::nullopt, 1.0f, 1920, 220, 812, 1700, 838, 836},
    };
    for (const Case& c : cases) {
        platform::SimulatedDesktop desktop;
        // A missing client size is simulated by having no foreground window at all, so the query
        // for its size has nothing to answer.
        if (c.client) desktop.client = *c.client;
        else desktop.foreground = {};
        platform::set_simulated_desktop(desktop);
        // The size is read back through the same platform calls before it is relied on. Where the
        // simulated desktop has no effect, the expected numbers would be compared with whatever
        // window is really in front, so the test is skipped.
        const auto seen = platform::client_size(platform::foreground_window().window);
        if (c.client && !(seen && seen->width == c.client->width && seen->height == c.client->height)) {
            // GTEST_SKIP returns from the test at once, so the simulated desktop has to be reset
            // before it; the reset after the loop would not be reached.
            platform::set_simulated_desktop({});
            GTEST_SKIP() << "the client size can be set on the simulated desktop only";
        }
        // screen_metrics() takes its size from the desktop set above, while the other tests pass
        // theirs to metrics_for directly.
        const MenuLayout l = menu_layout(screen_metrics());
        EXPECT_FLOAT_EQ(l.metrics.scale, c.scale) << c.what;
        EXPECT_FLOAT_EQ(l.metrics.virtual_width, c.virtual_width) << c.what;
        EXPECT_EQ(l.panel_left, c.panel_left) << c.what;
        EXPECT_EQ(l.split, c.split) << c.what;
        EXPECT_EQ(l.panel_right, c.panel_right) << c.what;
        EXPECT_EQ(l.right_x, c.right_x) << c.what;
        EXPECT_EQ(l.right_width, c.right_width) << c.what;
    }
    platform::set_simulated_desktop({});
}

// The halves tell this rounding from its neighbours: floor(x + 0.5) would turn -2.5 into -2, and
// rounding to even would turn 2.5 into 2.
TEST(MenuPaint, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(-2.5f), -3.0f);
    EXPECT_EQ(round_half_away(2.49f), 2.0f);
}

TEST(MenuPaint, FillsSnapEdgeByEdgeAndKeepAPixel) {
    const HostApi host = recording_host();
    const ScreenMetrics m = metrics_for(2560, 1440); // s = 1.3333
    fill_rect(&host, m, {10.4f, 20.2f, 30.3f, 0.2f}, 0x11223344u);
    // The last two coordinates are the far edges, not a size; a width of 5.1 could not come out as
    // one pixel. Both edges of each axis snap to the same pixel, so the minimum of 1 applies in
    // both directions.
    fill_snapped(&host, m, 5.0f, 5.0f, 5.1f, 5.1f, 0x55667788u);
    ASSERT_EQ(record().calls.size(), 2u);
    const Pixels a = pixels(record().calls[0], m);
    // Edges 13.87 -> 14 and 54.27 -> 54; 26.93 -> 27, bottom 27.2 -> 27 gives 0, so 1.
    EXPECT_NEAR(a.x, 14, PIXEL);
    EXPECT_NEAR(a.w, 40, PIXEL);
    EXPECT_NEAR(a.y, 27, PIXEL);
    EXPECT_NEAR(a.h, 1, PIXEL);
    EXPECT_EQ(record().calls[0].colour, 0x11223344u);
    const Pixels b = pixels(record().calls[1], m);
    EXPECT_NEAR(b.w, 1, PIXEL);
    EXPECT_NEAR(b.h, 1, PIXEL);
}

TEST(MenuPaint, TextsSnapTheirPositionNotTheirSize) {
    const HostApi host = recording_host();
    const ScreenMetrics m = metrics_for(2560, 1440);
    // The explicit length 3 is needed: built from the bare literal, the string would end at the
    // NUL and the replacement by a space would go untested.
    paint_text(&host, m, std::string("a\0b", 3), 100.2f, 943.68f, 18.0f, 0xFFF4E0FFu, 1);
    ASSERT_EQ(record().calls.size(), 1u);
    const Call& t = record().calls[0];
    EXPECT_EQ(t.text, "a b") << "a NUL is a space to the host";
    EXPECT_NEAR(t.x * 2560, 134, PIXEL); // 133.6
    EXPECT_NEAR(t.y * 1440, 1258, PIXEL); // 1258.24
    // The size goes to the host as a fraction of the screen height, scaled but not snapped: 18 *
    // 1.3333 / 1440.
    EXPECT_FLOAT_EQ(t.size, 18.0f * m.scale / 1440);
    EXPECT_EQ(t.alignment, 1);
}

TEST(DrawRow, SelectedAndNot) {
    const ScreenMetrics m = metrics_for(1920, 1080);
    HostApi host = recording_host();
    draw_row(&host, m, 838, 303, 836, "Volume", "+0 dB", false);
    ASSERT_EQ(record().calls.size(), 3u) << "separator, label, value";
    const Pixels separator = pixels(record().calls[0], m);
    // The separator is the last pixel line of the 48 high row: 303 + 48 - 1 = 350.
    EXPECT_NEAR(separator.y, 350, PIXEL);
    EXPECT_NEAR(separator.h, 1, PIXEL);
    EXPECT_NEAR(separator.x, 838, PIXEL);
    EXPECT_NEAR(separator.w, 836, PIXEL);
    EXPECT_EQ(record().calls[0].colour, 0xFFF4E018u);
    const Call& label = record().calls[1];
    const Call& value = record().calls[2];
    EXPECT_EQ(label.text, "Volume");
    // Label and value keep 18 from the row's ends: 838 + 18 = 856 on the left, and 838 + 836 - 18
    // = 1656 on the right, where alignment 2 makes x the end of the text.
    EXPECT_NEAR(label.x * 1920, 856, PIXEL);
    EXPECT_NEAR(label.y * 1080, 311, PIXEL) << "310.72 snaps to 311";
    EXPECT_EQ(label.alignment, 0);
    EXPECT_EQ(label.colour, 0xFFF4E0FFu);
    EXPECT_EQ(value.text, "+0 dB");
    EXPECT_NEAR(value.x * 1920, 1656, PIXEL);
    EXPECT_NEAR(value.y * 1080, 311, PIXEL);
    EXPECT_EQ(value.alignment, 2);
    EXPECT_EQ(value.colour, 0xA79FC4FFu);
    EXPECT_FLOAT_EQ(value.size, 22.0f / 1080);

    // A new recording host starts with an empty record; otherwise the three calls of the
    // unselected row would be counted in the five expected below.
    host = recording_host();
    draw_row(&host, m, 838, 303, 836, "Volume", "+0 dB", true);
    ASSERT_EQ(record().calls.size(), 5u) << "fill, bar, separator, label, value";
    EXPECT_EQ(record().calls[0].colour, 0x2FE6D028u);
    EXPECT_NEAR(pixels(record().calls[0], m).h, 48, PIXEL);
    // Fill and bar share one colour and differ in the last byte, the alpha: 28 for the fill behind
    // the whole row, FF for the bar. They come first so that the separator and texts are drawn
    // over them.
    EXPECT_EQ(record().calls[1].colour, 0x2FE6D0FFu);
    EXPECT_NEAR(pixels(record().calls[1], m).w, 6, PIXEL);
}

// The value is cut first, to at most half the row, 836 / 2 = 418, and loses its end. The label
// then gets what is left after 48 for margins and gap, and loses its beginning, since the last
// part of a path tells folders apart. The label is drawn first all the same, so the value's width
// must be known before any text is drawn.
TEST(DrawRow, LongValuesAndLabelsAreCut) {
    const ScreenMetrics m = metrics_for(1920, 1080);
    const HostApi host = recording_host();
    const std::string value(60, 'x'); // 60 * 0.57 * 22 = 752 > 418
    const std::string label = "C:\\Users\\me\\Music\\A very long folder name that goes on and on\\Last part";
    draw_row(&host, m, 838, 303, 836, label, value, false);
    const std::vector<Call> texts = of_kind(Call::label);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].text.ends_with("...")) << texts[1].text;
    const float value_width = measure_text(texts[1].text, 22);
    EXPECT_LE(value_width, 418.0f);
    EXPECT_TRUE(texts[0].text.starts_with("...")) << texts[0].text;
    EXPECT_TRUE(texts[0].text.ends_with("\\Last part")) << texts[0].text;
    EXPECT_LE(measure_text(texts[0].text, 22), 836 - 48 - value_width);
}

// Strip i takes its colour at m = i / 48, with the second stop at 0.6. Below it t = m / 0.6, so
// strip 24 gives 0.5 / 0.6 = 0.8333; above it t = (m - 0.6) / 0.4.
TEST(GradientBar, StripsBlendThroughTheStopsAndMeet) {
    const ScreenMetrics m = metrics_for(1920, 1080);
    const HostApi host = recording_host();
    draw_gradient_bar(&host, m, {220, 173, 1480, 4}, menu_colour::GRADIENT);
    const std::vector<Call>& strips = record().calls;
    ASSERT_EQ(strips.size(), 48u);
    EXPECT_EQ(strips[0].colour, 0xFFD23FFFu) << "strip 0 is the first stop";
    // Strip 24: m = 0.5, t = 0.8333: red 255, green 210 + (93 - 210) * t = 112.5 -> 113, blue 63 + 52 * t = 106.3.
    EXPECT_EQ(strips[24].colour, 0xFF716AFFu);
    // Strip 28 (m 0.583) is the last that blends towards the second stop, strip 29 (m 0.604) the first
    // that blends from it towards the third.
    EXPECT_EQ(strips[28].colour, 0xFF6072FFu);
    // Here t = (0.6042 - 0.6) / 0.4 = 0.0104, so red is 255 - 181 * 0.0104 = 253.1, which is FD.
    EXPECT_EQ(strips[29].colour, 0xFD5C73FFu);
    EXPECT_NE(strips[47].colour, 0x4A1A6BFFu) << "the last strip does not reach the third stop";
    EXPECT_EQ(strips[47].colour & 0xFF, 0xFFu);
    // A strip is 1480 / 48 = 30.83 pixels wide, so whole-pixel widths must vary. Neighbours have
    // to share the snapped edge: rounding each width on its own would leave gaps or overlaps, and
    // the sum would miss 1700.
    float right = 220;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const Pixels p = pixels(strips[i], m);
        EXPECT_NEAR(p.x, right, PIXEL) << "strip " << i << " starts where the one before ended";
        EXPECT_NEAR(p.y, 173, PIXEL);
        EXPECT_NEAR(p.h, 4, PIXEL);
        right = p.x + p.w;
    }
    EXPECT_NEAR(right, 1700, PIXEL);
}

// An image rounds its width and height themselves instead of the far edges, and may shrink to
// nothing, where a fill of such a height keeps one pixel.
TEST(DrawImageSnapped, RoundsPositionAndSizeEachWithoutAMinimum) {
    const ScreenMetrics m = metrics_for(2560, 1440);
    HostApi host = recording_host();
    draw_image_snapped(&host, m, 7, {10.4f, 20.2f, 30.3f, 0.3f});
    ASSERT_EQ(record().calls.size(), 1u);
    const Call& image = record().calls[0];
    EXPECT_EQ(image.kind, Call::image);
    EXPECT_EQ(image.texture, 7);
    EXPECT_EQ(image.alpha, 1.0f);
    const Pixels p = pixels(image, m);
    EXPECT_NEAR(p.x, 14, PIXEL);
    EXPECT_NEAR(p.y, 27, PIXEL);
    EXPECT_NEAR(p.w, 40, PIXEL); // 40.4
    EXPECT_NEAR(p.h, 0, PIXEL);  // 0.4: no image pixel

    // The function pointer is optional for the host, so it must be tested before the call; a null
    // one means that nothing is drawn.
    host.drawImage = nullptr;
    record().calls.clear();
    draw_image_snapped(&host, m, 7, {0, 0, 10, 10});
    EXPECT_TRUE(record().calls.empty()) << "a host without drawImage";
}

} // namespace
