// BMP files: the 14-byte file header, an info header of 12 (OS/2), 40, 52,
// 56, 108 or 124 bytes, an optional palette or colour masks, then the rows at
// the offset the file header gives, bottom-up unless the height is negative,
// each padded to 4 bytes. Palette images of 1, 4 and 8 bits, 24-bit BGR, and
// 16 and 32 bits through colour masks (555 and BGRA when none are given).
// Compressed (RLE) bitmaps are not read. A file cut short fails; nothing is
// read beyond the bytes given.
#include <array>
#include <cstring>

#include "image_codecs.h"

namespace {

constexpr std::size_t FILE_HEADER = 14;
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Little-endian: the bytes 34 12 give 0x1234. There is no bounds check, so callers compare the
// size first.
std::uint32_t u16_at(std::string_view bytes, std::size_t offset) {
    return static_cast<unsigned char>(bytes[offset]) | static_cast<unsigned char>(bytes[offset + 1]) << 8;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
    return u16_at(bytes, offset) | u16_at(bytes, offset + 2) << 16;
}

// One channel of a masked pixel, widened to 8 bits by repeating its bits.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
};

// Finds the lowest set bit and the span up to the highest: 0x03E0 gives shift 5 and 5 bits. A zero
// mask must return early, since the search for a set bit would not end. The limit of 32 keeps a
// mask such as 0xFF000000 (shift 24, 8 bits) from being shifted by its full width, which is
// undefined.
Channel channel_of(std::uint32_t mask) {
    Channel channel;
    channel.mask = mask;
    if (mask == 0) return channel;
    while (((mask >> channel.shift) & 1) == 0) ++channel.shift;
    while (channel.shift + channel.bits < 32 && (mask >> (channel.shift + channel.bits)) != 0) ++channel.bits;
    return channel;
}

std::uint8_t channel_value(std::uint32_t pixel, const Channel& channel) {
    if (channel.bits == 0) return 0;
    const std::uint32_t value = (pixel & channel.mask) >> channel.shift;
    // Channels wider than 8 bits keep their top 8: a 10-bit value loses its lowest 2.
    if (channel.bits >= 8) return static_cast<std::uint8_t>(value >> (channel.bits - 8));
    std::uint32_t wide = 0;
    unsigned filled = 0;
    // Repeating the bits makes full intensity reach 255. With 5 bits, 31 becomes 1023 after two
    // rounds (10 bits filled) and 255 once the extra 2 are dropped; 16 becomes 528, then 132.
    for (; filled < 8; filled += channel.bits) wide = wide << channel.bits | value;
    return static_cast<std::uint8_t>(wide >> (filled - 8));
}

// A layout that read_layout returns has all its rows inside the file, which is why decode_row
// reads without checks.
struct BmpLayout {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool top_down = false;
    std::uint32_t bits = 0;
    std::size_t pixels_at = 0;
    std::uint64_t stride = 0;
    std::array<Channel, 4> channels{}; // R, G, B, A, for 16 and 32 bits
    std::array<std::array<std::uint8_t, 4>, 256> palette{}; // RGBA
};

std::optional<BmpLayout> read_layout(std::string_view bytes) {
    // 26 bytes cover the file header and the shortest info header, so the fixed fields read before
    // the header size is known are in range.
    if (bytes.size() < FILE_HEADER + 12) return std::nullopt;
    BmpLayout layout;
    const std::uint32_t offset = u32_at(bytes, 10);
    const std::uint32_t header = u32_at(bytes, FILE_HEADER);
    std::uint32_t compression = BI_RGB;
    std::uint32_t colours_used = 0;
    // 64 bits wide so that negating the lowest 32-bit height cannot overflow.
    std::int64_t height = 0;
    if (header == 12) {
        layout.width = u16_at(bytes, 18);
        // These sizes are unsigned 16-bit values, so the height cannot be negative and such a file
        // is bottom-up.
        height = u16_at(bytes, 20);
        if (u16_at(bytes, 22) != 1) return std::nullopt;
        layout.bits = u16_at(bytes, 24);
    } else if (header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
        if (bytes.size() < FILE_HEADER + header) return std::nullopt;
        const auto width = static_cast<std::int32_t>(u32_at(bytes, 18));
        if (width <= 0) return std::nullopt;
        layout.width = static_cast<std::uint64_t>(width);
        // Read as signed: 0xFFFFFFF0 is -16, meaning 16 rows stored top-down.
        height = static_cast<std::int32_t>(u32_at(bytes, 22));
        if (u16_at(bytes, 26) != 1) return std::nullopt;
        layout.bits = u16_at(bytes, 28);
        compression = u32_at(bytes, 30);
        colours_used = u32_at(bytes, 46);
    } else {
        return std::nullopt;
    }
    layout.top_down = height < 0;
    layout.height = static_cast<std::uint64_t>(height < 0 ? -height : height);

    const std::uint32_t bits = layout.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return std::nullopt;

    std::size_t after_header = FILE_HEADER + header;
    // These defaults are replaced below when the file brings its own masks. The empty fourth
    // channel makes 16-bit pixels opaque.
    if (bits == 16) layout.channels = {channel_of(0x7C00), channel_of(0x03E0), channel_of(0x001F), Channel{}};
    if (bits == 32)
        layout.channels = {channel_of(0x00FF0000), channel_of(0x0000FF00), channel_of(0x000000FF),
                           channel_of(0xFF000000)};
    if (compression == BI_BITFIELDS) {
        // After a 40-byte header the three masks follow it; longer headers hold them.
        const std::size_t masks_at = FILE_HEADER + 40;
        // The masks push back the earliest place where pixels may start, but only when they lie
        // outside the header.
        if (header == 40) after_header += 12;
        if (bytes.size() < masks_at + 12) return std::nullopt;
        // Only headers of 56 bytes or more have room for an alpha mask; for the others it is 0 and
        // decode_row writes 255.
        layout.channels = {channel_of(u32_at(bytes, masks_at)), channel_of(u32_at(bytes, masks_at + 4)),
                           channel_of(u32_at(bytes, masks_at + 8)),
                           channel_of(header >= 56 ? u32_at(bytes, masks_at + 12) : 0)};
        if (layout.channels[0].mask == 0 || layout.channels[1].mask == 0 || layout.channels[2].mask == 0)
            return std::nullopt;
    }

    // Both bounds matter later: the lower keeps offset - after_header from wrapping in the palette
    // count, the upper does the same for bytes.size() - offset in the row check.
    if (offset < after_header || offset > bytes.size()) return std::nullopt;
    if (bits <= 8) {
        layout.palette.fill({0, 0, 0, 255}); // an index past the file's entries is black
        // The 12-byte header goes with 3-byte BGR entries; the others have a fourth byte, which is
        // ignored.
        const std::size_t entry = header == 12 ? 3 : 4;
        std::uint64_t count = colours_used != 0 ? colours_used : 1u << bits;
        if (count > 256) count = 256;
        // The palette cannot run into the pixels. With a 40-byte header and pixels at 118, (118 -
        // 54) / 4 leaves 16 entries, even if the header claims 256.
        const std::uint64_t room = (offset - after_header) / entry;
        if (count > room) count = room;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = after_header + i * entry;
            layout.palette[i] = {static_cast<std::uint8_t>(bytes[at + 2]), static_cast<std::uint8_t>(bytes[at + 1]),
                                 static_cast<std::uint8_t>(bytes[at]), 255};
        }
    }
    layout.pixels_at = offset;
    // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 15
    // bytes are stored as 16.
    layout.stride = (layout.width * bits + 31) / 32 * 4;
    if (layout.height > MAX_LOGO_DIMENSION || layout.stride * layout.height > bytes.size() - offset)
        return std::nullopt; // rows past the end of the file
    return layout;
}

// Turns one stored row into RGBA. any_alpha is only ever raised, so it gathers over all the rows
// of an image.
void decode_row(const BmpLayout& layout, const unsigned char* in, std::uint8_t* out, bool& any_alpha) {
    for (std::uint64_t x = 0; x < layout.width; ++x, out += 4) {
        if (layout.bits <= 8) {
            const std::uint64_t bit = x * layout.bits;
            // The leftmost pixel sits in the high bits: at 4 bits, pixel 0 is shifted by 4 and
            // pixel 1 by 0.
            const unsigned shift = 8 - layout.bits - static_cast<unsigned>(bit % 8);
            const unsigned index = (in[bit / 8] >> shift) & ((1u << layout.bits) - 1);
            std::memcpy(out, layout.palette[index].data(), 4);
        } else if (layout.bits == 24) {
            out[0] = in[x * 3 + 2];
            out[1] = in[x * 3 + 1];
            out[2] = in[x * 3];
            out[3] = 255;
        } else {
            std::uint32_t pixel = 0;
            // The top byte of a 32-bit pixel is cast to unsigned before its shift, because a byte
            // of 128 or more moved up by 24 does not fit a signed int.
            if (layout.bits == 16) pixel = static_cast<std::uint32_t>(in[x * 2] | in[x * 2 + 1] << 8);
            else pixel = static_cast<std::uint32_t>(in[x * 4] | in[x * 4 + 1] << 8 | in[x * 4 + 2] << 16) |
                         static_cast<std::uint32_t>(in[x * 4 + 3]) << 24;
            for (std::size_t c = 0; c < 3; ++c) out[c] = channel_value(pixel, layout.channels[c]);
            out[3] = layout.channels[3].mask != 0 ? channel_value(pixel, layout.channels[3]) : 255;
            any_alpha = any_alpha || out[3] != 0;
        }
    }
}

} // namespace

// decode_ico also comes through here with a BMP built from an icon's bitmap entry, and applies the
// AND mask to the result afterwards.
std::optional<Image> decode_bmp(std::string_view bytes, const DecodeLimits& limits) {
    const std::optional<BmpLayout> layout = read_layout(bytes);
    if (!layout) return std::nullopt;
    // The layout proves only that the file holds the rows; the caller's limits are applied here,
    // before pixel memory is taken.
    std::optional<Image> image = image_for(layout->width, layout->height, limits);
    if (!image) return std::nullopt;
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data()) + layout->pixels_at;
    const std::size_t stride = std::size_t{image->width} * 4;
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < image->height; ++row) {
        // A stop drops the partly filled image instead of returning it.
        if (decode_stopped(limits)) return std::nullopt;
        // The output is top-down: in a bottom-up file of 10 rows, stored row 0 lands in row 9.
        const std::uint32_t y = layout->top_down ? row : image->height - 1 - row;
        decode_row(*layout, data + row * layout->stride, image->pixels.data() + y * stride, any_alpha);
    }
    // Pixels with an alpha mask but every alpha 0 come from writers that
    // leave the byte unused: such an image is opaque.
    if (layout->bits >= 16 && layout->channels[3].mask != 0 && !any_alpha)
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
    return image;
}
