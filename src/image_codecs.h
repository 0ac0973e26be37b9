#pragma once
// The decoders behind decode_rgba, one per container. Each reads the size from
// the header and refuses an image beyond the limits before it takes memory for
// the pixels, decodes straight into the image it returns, and looks at the
// limits' stop flag between rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "logo_image.h"

// PNG of any depth and colour type, through libpng.
std::optional<Image> decode_png(std::string_view bytes, const DecodeLimits& limits);
// Baseline, progressive and arithmetic-coded JPEG, grey, YCbCr or CMYK, through libjpeg.
std::optional<Image> decode_jpeg(std::string_view bytes, const DecodeLimits& limits);
// An uncompressed or bit-field BMP of 1 to 32 bits per pixel.
std::optional<Image> decode_bmp(std::string_view bytes, const DecodeLimits& limits);
// An ICO file: its largest entry, a PNG or a bitmap with its AND mask.
std::optional<Image> decode_ico(std::string_view bytes, const DecodeLimits& limits);

// The checks every decoder makes on the header's size, and the image it then
// decodes into (zeroed); none beyond the limits or when memory runs out.
std::optional<Image> image_for(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits);
bool decode_stopped(const DecodeLimits& limits);
