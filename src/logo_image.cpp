#include "logo_image.h"

#include "image_codecs.h"

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<Image> decode_rgba(std::string_view bytes) {
    // By content alone; every other kind (TGA, GIF, text...) is refused here.
    std::optional<Image> image;
    if (starts_with(bytes, {"\x89PNG\r\n\x1a\n", 8}) || starts_with(bytes, "\xFF\xD8\xFF") || starts_with(bytes, "BM"))
        image = decode_with_stb(bytes);
    else if (starts_with(bytes, {"\0\0\1\0", 4}))
        image = decode_ico(bytes);
    if (!image || image->width == 0 || image->height == 0 || image->width > MAX_LOGO_DIMENSION ||
        image->height > MAX_LOGO_DIMENSION)
        return std::nullopt;
    return image;
}

void premultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint32_t a = image.pixels[i + 3];
        // (c * a) / 255 rounded down, exactly, for all 8-bit c and a.
        for (std::size_t c = 0; c < 3; ++c)
            image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * a * 0x8081u) >> 23);
    }
}

std::optional<Image> decode_rgba_premultiplied(std::string_view bytes) {
    std::optional<Image> image = decode_rgba(bytes);
    if (image) premultiply(*image);
    return image;
}
