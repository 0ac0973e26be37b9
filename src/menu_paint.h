#pragma once
// The menu's drawing primitives: the virtual canvas (1080 units high, as wide
// as the window's shape makes it) and its pixel-snapped fills, texts, images,
// rows and the gradient strip. Each host call is skipped when the host lacks
// that function.
#include <cstdint>
#include <string_view>

#include "host.h"

inline constexpr float REFERENCE_HEIGHT = 1080.0f;

namespace menu_colour {
inline constexpr std::uint32_t PANEL = 0x0E0922ED;
inline constexpr std::uint32_t FOOTER = 0x060412F2;
inline constexpr std::uint32_t TEXT = 0xFFF4E0FF;
inline constexpr std::uint32_t SECONDARY = 0xA79FC4FF;
inline constexpr std::uint32_t ACCENT = 0x2FE6D0FF;
inline constexpr std::uint32_t SELECTION = 0x2FE6D028;
inline constexpr std::uint32_t INACTIVE_SELECTION = 0xFFF4E014;
inline constexpr std::uint32_t DIVIDER = 0xFFF4E018;
inline constexpr std::uint32_t HINT_PILL = 0xFFF4E021;
inline constexpr std::uint32_t LOGO_PLACEHOLDER = 0xFFF4E017;
inline constexpr std::uint32_t GRADIENT[3] = {0xFFD23FFF, 0xFF5D73FF, 0x4A1A6BFF};
} // namespace menu_colour

// Client width and height in pixels, virtual width, scale.
struct ScreenMetrics {
    float width = 1920.0f;
    float height = 1080.0f;
    float virtual_width = 1920.0f;
    float scale = 1.0f;
};

// From the foreground window's client area when it is at least 320 by 200
// pixels, else as 1920 by 1080.
ScreenMetrics screen_metrics();
ScreenMetrics metrics_for(float width, float height);

// Nearest integer, halves away from zero; px(v) is round(v * scale).
float round_half_away(float v);
float px(const ScreenMetrics& metrics, float v);

struct VirtualRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// The virtual rectangle from (x1, y1) to (x2, y2) with its edges snapped to
// pixels, at least one pixel wide and high.
void fill_snapped(const HostApi* host, const ScreenMetrics& metrics, float x1, float y1, float x2, float y2,
                  std::uint32_t colour);
void fill_rect(const HostApi* host, const ScreenMetrics& metrics, VirtualRect rect, std::uint32_t colour);
// A text at virtual (x, y) with virtual size `size`; alignment 0 left, 1 centred, 2 right.
void paint_text(const HostApi* host, const ScreenMetrics& metrics, std::string_view text, float x, float y, float size,
                std::uint32_t colour, std::int32_t alignment);

// One 48-unit row: selection fill and bar, separator, label (cut at its
// start) and right-aligned value (cut at its end).
void draw_row(const HostApi* host, const ScreenMetrics& metrics, float x, float y, float width, std::string_view label,
              std::string_view value, bool selected);
// 48 vertical strips blending first to second, then second to third.
void draw_gradient_bar(const HostApi* host, const ScreenMetrics& metrics, VirtualRect rect,
                       const std::uint32_t (&stops)[3]);
// The texture over the rectangle, position and size each rounded on its own.
void draw_image_snapped(const HostApi* host, const ScreenMetrics& metrics, std::int32_t texture, VirtualRect rect);
