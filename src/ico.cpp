// The ICO container: a directory of images, of which the largest is decoded.
// A PNG entry goes to the PNG decoder as it is; a bitmap entry (a BMP without
// its file header, twice as high as the image, the colour rows followed by a
// 1-bit AND mask) becomes a BMP file of the real height, and the mask then
// makes its pixels transparent unless 32-bit pixels carry their own alpha.
#include <array>
#include <cstring>

#include "image_codecs.h"

namespace {

std::uint32_t u16_at(std::string_view bytes, std::size_t offset) {
    return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1]) << 8;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
    return u16_at(bytes, offset) | u16_at(bytes, offset + 2) << 16;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t DIRECTORY_ENTRY = 16;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

std::optional<Image> decode_bitmap_entry(std::string_view dib, const DecodeLimits& limits) {
    if (dib.size() < 40) return std::nullopt;
    const std::uint32_t header_size = u32_at(dib, 0);
    if (header_size < 40 || header_size > dib.size()) return std::nullopt;
    const auto width = static_cast<std::int32_t>(u32_at(dib, 4));
    const auto double_height = static_cast<std::int32_t>(u32_at(dib, 8));
    const std::uint32_t bits = u16_at(dib, 14);
    const std::uint32_t compression = u32_at(dib, 16);
    const std::uint32_t colours_used = u32_at(dib, 32);
    if (width <= 0 || double_height < 2) return std::nullopt;
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(double_height / 2);
    if (w > MAX_LOGO_DIMENSION || h > MAX_LOGO_DIMENSION) return std::nullopt;
    if (bits == 0 || bits > 32) return std::nullopt;

    std::uint64_t palette = 0;
    if (bits <= 8) palette = colours_used != 0 ? colours_used : 1u << bits;
    if (palette > 256) return std::nullopt;
    const std::uint64_t masks = header_size == 40 && compression == BI_BITFIELDS ? 12 : 0;
    const std::uint64_t pixel_start = header_size + masks + palette * 4;
    const std::uint64_t colour_stride = (w * bits + 31) / 32 * 4;
    const std::uint64_t colour_size = colour_stride * h;
    if (pixel_start + colour_size > dib.size()) return std::nullopt;

    std::string bmp = "BM";
    put_u32(bmp, static_cast<std::uint32_t>(14 + pixel_start + colour_size));
    put_u32(bmp, 0);
    put_u32(bmp, static_cast<std::uint32_t>(14 + pixel_start));
    const std::size_t header_at = bmp.size();
    bmp.append(dib.substr(0, static_cast<std::size_t>(pixel_start + colour_size)));
    const auto real_height = static_cast<std::uint32_t>(h);
    for (int i = 0; i < 4; ++i) bmp[header_at + 8 + i] = static_cast<char>(real_height >> (8 * i));

    std::optional<Image> image = decode_bmp(bmp, limits);
    if (!image || image->width != w || image->height != h) return std::nullopt;

    // 32-bit pixels with any alpha set use that alpha; all others the mask.
    const std::string_view colour = dib.substr(static_cast<std::size_t>(pixel_start), static_cast<std::size_t>(colour_size));
    bool own_alpha = false;
    if (bits == 32 && compression == BI_RGB)
        for (std::size_t i = 3; i < colour.size() && !own_alpha; i += 4) own_alpha = colour[i] != 0;
    const std::uint64_t mask_stride = (w + 31) / 32 * 4;
    const std::uint64_t mask_start = pixel_start + colour_size;
    if (own_alpha || mask_start + mask_stride * h > dib.size()) return image; // no mask: opaque

    for (std::uint64_t row = 0; row < h; ++row) {
        if (decode_stopped(limits)) return std::nullopt;
        const std::uint64_t y = h - 1 - row; // rows are stored bottom-up
        for (std::uint64_t x = 0; x < w; ++x) {
            const auto byte = static_cast<unsigned char>(dib[static_cast<std::size_t>(mask_start + row * mask_stride + x / 8)]);
            if (((byte >> (7 - x % 8)) & 1) == 0) continue;
            std::memset(&image->pixels[static_cast<std::size_t>((y * w + x) * 4)], 0, 4);
        }
    }
    return image;
}

} // namespace

std::optional<Image> decode_ico(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.size() < 6 || u16_at(bytes, 0) != 0 || u16_at(bytes, 2) != 1) return std::nullopt;
    const std::uint32_t count = u16_at(bytes, 4);
    if (count == 0 || 6 + std::size_t{count} * DIRECTORY_ENTRY > bytes.size()) return std::nullopt;

    // The largest by the directory's size (0 meaning 256), then the deepest, then the first.
    std::size_t best = 0;
    std::uint64_t best_area = 0;
    std::uint32_t best_bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + i * DIRECTORY_ENTRY;
        const std::uint32_t w = static_cast<unsigned char>(bytes[at]) == 0 ? 256 : static_cast<unsigned char>(bytes[at]);
        const std::uint32_t h =
            static_cast<unsigned char>(bytes[at + 1]) == 0 ? 256 : static_cast<unsigned char>(bytes[at + 1]);
        const std::uint64_t area = std::uint64_t{w} * h;
        const std::uint32_t bits = u16_at(bytes, at + 6);
        if (i == 0 || area > best_area || (area == best_area && bits > best_bits)) {
            best = at;
            best_area = area;
            best_bits = bits;
        }
    }
    const std::uint32_t size = u32_at(bytes, best + 8);
    const std::uint32_t offset = u32_at(bytes, best + 12);
    if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
    const std::string_view entry = bytes.substr(offset, size);
    if (entry.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return decode_png(entry, limits);
    return decode_bitmap_entry(entry, limits);
}
