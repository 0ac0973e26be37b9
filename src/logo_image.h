#pragma once
// Logo images in memory: decoding image files under fixed limits, and the
// 256 by 256 logo PNG made from a decoded image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint32_t LOGO_SIZE = 256;
constexpr std::uint32_t MAX_LOGO_DIMENSION = 12000;
constexpr std::size_t MAX_DECODE_ALLOC = 536870912;

// 8-bit RGBA, rows from the top, no padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Asked between rows (or strips, or blocks) of long work; true gives the work up.
using StopAsked = std::function<bool()>;

// What one decode may take. The size is checked from the file's header,
// before any pixel is decoded or memory is taken for them.
struct DecodeLimits {
    std::uint32_t max_side = MAX_LOGO_DIMENSION; // largest width and largest height
    StopAsked stop;                              // none: never given up
};

// PNG, JPEG, BMP or ICO, recognised by content; none for anything else, for
// corrupt data, for an image beyond the limits, for an empty one and for a
// decode given up.
std::optional<Image> decode_rgba(std::string_view bytes, const DecodeLimits& limits = {});
// decode_rgba with the colour premultiplied by alpha.
std::optional<Image> decode_rgba_premultiplied(std::string_view bytes, const DecodeLimits& limits = {});
void premultiply(Image& image);

// The centred square of the image, resized to LOGO_SIZE by LOGO_SIZE with a
// triangle filter and encoded as an 8-bit RGBA PNG; none when the encoder
// fails or `stop` is set before it is done.
std::optional<std::string> logo_png(const Image& image, const StopAsked& stop = {});
// Any RGBA image as a PNG file.
std::optional<std::string> encode_png(const Image& image);
