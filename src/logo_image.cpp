#include "logo_image.h"

#include <algorithm>
#include <new>

#include "image_codecs.h"

namespace {

constexpr std::size_t CLEAR_STEP = std::size_t{16} << 20;

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

std::optional<Image> image_for(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
    const std::uint64_t side = limits.max_side < MAX_LOGO_DIMENSION ? limits.max_side : MAX_LOGO_DIMENSION;
    if (width == 0 || height == 0 || width > side || height > side) return std::nullopt;
    const std::uint64_t size = width * height * 4;
    if (size > MAX_DECODE_ALLOC) return std::nullopt;
    std::optional<Image> image;
    try {
        image.emplace();
        image->width = static_cast<std::uint32_t>(width);
        image->height = static_cast<std::uint32_t>(height);
        // Cleared a piece at a time: clearing (and so first touching) half a
        // gigabyte at once can take longer than a stop may wait.
        image->pixels.reserve(static_cast<std::size_t>(size));
        for (std::size_t done = 0; done < size;) {
            if (decode_stopped(limits)) return std::nullopt;
            done += std::min<std::size_t>(CLEAR_STEP, static_cast<std::size_t>(size) - done);
            image->pixels.resize(done);
        }
    } catch (const std::bad_alloc&) {
        image.reset();
    }
    return image;
}

bool decode_stopped(const DecodeLimits& limits) {
    return limits.stop && limits.stop();
}

std::optional<Image> decode_rgba(std::string_view bytes, const DecodeLimits& limits) {
    // By content alone; every other kind (TGA, GIF, text...) is refused here.
    if (starts_with(bytes, {"\x89PNG\r\n\x1a\n", 8})) return decode_png(bytes, limits);
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, limits);
    if (starts_with(bytes, "BM")) return decode_bmp(bytes, limits);
    if (starts_with(bytes, {"\0\0\1\0", 4})) return decode_ico(bytes, limits);
    return std::nullopt;
}

void premultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const std::uint32_t a = image.pixels[i + 3];
        // (c * a) / 255 rounded down, exactly, for all 8-bit c and a.
        for (std::size_t c = 0; c < 3; ++c)
            image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * a * 0x8081u) >> 23);
    }
}

std::optional<Image> decode_rgba_premultiplied(std::string_view bytes, const DecodeLimits& limits) {
    std::optional<Image> image = decode_rgba(bytes, limits);
    if (image) premultiply(*image);
    return image;
}
