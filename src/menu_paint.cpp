/*
 * Turns shapes and texts in virtual units into host drawing calls. Positions are scaled to pixels,
 * rounded there and divided by the client size, so the host receives fractions of the window that
 * fall on whole pixels. Text sizes are scaled but not rounded. The metrics passed to each drawing
 * function carry the scale and client size, so one set has to serve everything that should line
 * up.
 */
#include "menu_paint.h"

#include <algorithm>
#include <cmath>

#include "menu_text.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t MIN_CLIENT_WIDTH = 320;
constexpr std::int32_t MIN_CLIENT_HEIGHT = 200;
constexpr float ROW_HEIGHT = 48.0f;
constexpr float ROW_TEXT_SIZE = 22.0f;
constexpr int GRADIENT_STRIPS = 48;

// Picks out one 8-bit channel: 0xFFD23FFF at shift 16 gives 0xD2, or 210.
float channel(std::uint32_t colour, int shift) {
    return static_cast<float>((colour >> shift) & 0xFF);
}

} // namespace

// The scale follows the height alone: 3440 by 1440 gives scale 1.333 and a virtual width of 2580.
// The height must not be zero, because the width is divided by the scale.
ScreenMetrics metrics_for(float width, float height) {
    ScreenMetrics m;
    m.width = width;
    m.height = height;
    m.scale = height / REFERENCE_HEIGHT;
    m.virtual_width = width / m.scale;
    return m;
}

ScreenMetrics screen_metrics() {
    const auto client = platform::client_size(platform::foreground_window().window);
    // The minimum size also keeps a zero height away from metrics_for.
    if (client && client->width >= MIN_CLIENT_WIDTH && client->height >= MIN_CLIENT_HEIGHT)
        return metrics_for(static_cast<float>(client->width), static_cast<float>(client->height));
    return metrics_for(1920.0f, 1080.0f);
}

float round_half_away(float v) {
    return std::round(v);
}

float px(const ScreenMetrics& metrics, float v) {
    return round_half_away(v * metrics.scale);
}

void fill_snapped(const HostApi* host, const ScreenMetrics& m, float x1, float y1, float x2, float y2,
                  std::uint32_t colour) {
    if (host == nullptr || host->drawRect == nullptr) return;
    const float left = px(m, x1);
    const float top = px(m, y1);
    // The width is the difference of two rounded edges, so neighbours that share a virtual edge
    // meet without a gap. At scale 0.5, 3 to 6 covers pixels 2 to 3 and 6 to 9 covers pixels 3 to
    // 5.
    const float width = std::max(px(m, x2) - left, 1.0f);
    const float height = std::max(px(m, y2) - top, 1.0f);
    host->drawRect(left / m.width, top / m.height, width / m.width, height / m.height, colour);
}

void fill_rect(const HostApi* host, const ScreenMetrics& m, VirtualRect r, std::uint32_t colour) {
    fill_snapped(host, m, r.x, r.y, r.x + r.w, r.y + r.h, colour);
}

void paint_text(const HostApi* host, const ScreenMetrics& m, std::string_view text, float x, float y, float size,
                std::uint32_t colour, std::int32_t alignment) {
    if (host == nullptr || host->drawText == nullptr) return;
    host->drawText(host_text(text).c_str(), px(m, x) / m.width, px(m, y) / m.height, size * m.scale / m.height, colour,
                   alignment);
}

void draw_row(const HostApi* host, const ScreenMetrics& m, float x, float y, float width, std::string_view label,
              std::string_view value, bool selected) {
    if (selected) {
        fill_snapped(host, m, x, y, x + width, y + ROW_HEIGHT, menu_colour::SELECTION);
        // Painted after the selection fill so that the bar lies on top of it.
        fill_snapped(host, m, x, y, x + 6.0f, y + ROW_HEIGHT, menu_colour::ACCENT);
    }
    // The separator takes the row's own last unit, so rows stacked 48 units apart do not cover it.
    const float separator_top = (y + ROW_HEIGHT) - 1.0f;
    fill_snapped(host, m, x, separator_top, x + width, separator_top + 1.0f, menu_colour::DIVIDER);
    // The value is cut first, to half the width at most, and the label gets what remains. In a
    // 600-unit row with a value 100 wide the label may take 452: the 48 units held back are two
    // margins of 18 and a gap of 12.
    const std::string shown_value = fit_text(value, 0.5f * width, ROW_TEXT_SIZE);
    const float value_width = measure_text(shown_value, ROW_TEXT_SIZE);
    const std::string shown_label = fit_text_tail(label, (width - 48.0f) - value_width, ROW_TEXT_SIZE);
    // The row's texts share one snapped line; the size follows the scale.
    const float ty = px(m, (y + 24.0f) - 16.28f);
    const float size = ROW_TEXT_SIZE * m.scale / m.height;
    if (host == nullptr || host->drawText == nullptr) return;
    host->drawText(host_text(shown_label).c_str(), px(m, 18.0f + x) / m.width, ty / m.height, size, menu_colour::TEXT, 0);
    host->drawText(host_text(shown_value).c_str(), px(m, x + width - 18.0f) / m.width, ty / m.height, size,
                   menu_colour::SECONDARY, 2);
}

void draw_gradient_bar(const HostApi* host, const ScreenMetrics& m, VirtualRect r, const std::uint32_t (&stops)[3]) {
    if (host == nullptr || host->drawRect == nullptr) return;
    for (int i = 0; i < GRADIENT_STRIPS; ++i) {
        const float mix = static_cast<float>(i) / static_cast<float>(GRADIENT_STRIPS);
        std::uint32_t colour = 0;
        for (const int shift : {24, 16, 8, 0}) {
            float value = 0.0f;
            // The middle stop sits at 0.6 of the width. With menu_colour::GRADIENT, strip 12 has
            // mix 0.25 and t 0.417, so its green goes from 210 towards 93 and comes out as 161.
            if (mix < 0.6f) {
                const float t = mix / 0.6f;
                value = (channel(stops[1], shift) - channel(stops[0], shift)) * t + channel(stops[0], shift);
            } else {
                const float u = (mix - 0.6f) / (1.0f - 0.6f);
                value = (channel(stops[2], shift) - channel(stops[1], shift)) * u + channel(stops[1], shift);
            }
            // A blend of two channels stays within 0 to 255, so it cannot spill into the
            // neighbouring channel.
            colour |= static_cast<std::uint32_t>(round_half_away(value)) << shift;
        }
        // The right edge is the next strip's left edge worked out the same
        // way: adding w/48 to this strip's start instead rounds some sums of
        // halves (682.5) down and leaves a pixel of the panel between strips.
        const float next = static_cast<float>(i + 1) / static_cast<float>(GRADIENT_STRIPS);
        const float left = px(m, mix * r.w + r.x);
        const float right = px(m, next * r.w + r.x);
        const float top = px(m, r.y);
        const float bottom = px(m, r.h + r.y);
        host->drawRect(left / m.width, top / m.height, std::max(right - left, 1.0f) / m.width,
                       std::max(bottom - top, 1.0f) / m.height, colour);
    }
}

void draw_image_snapped(const HostApi* host, const ScreenMetrics& m, std::int32_t texture, VirtualRect r) {
    if (host == nullptr || host->drawImage == nullptr) return;
    // The size is rounded apart from the position, so an image keeps the same pixel size wherever
    // it is drawn; with snapped edges it could change by a pixel.
    host->drawImage(texture, px(m, r.x) / m.width, px(m, r.y) / m.height, px(m, r.w) / m.width, px(m, r.h) / m.height,
                    1.0f);
}
