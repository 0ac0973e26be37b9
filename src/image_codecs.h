#pragma once
// The decoders behind decode_rgba, one per container.
#include <optional>
#include <string_view>

#include "logo_image.h"

// PNG, JPEG and BMP through the image library, within the dimension and
// allocation limits.
std::optional<Image> decode_with_stb(std::string_view bytes);
// An ICO file: its largest entry, a PNG or a bitmap with its AND mask.
std::optional<Image> decode_ico(std::string_view bytes);
