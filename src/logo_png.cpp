// The cached logo PNG: the centred square of a decoded image, resized with
// the image library's triangle filter and written as an 8-bit RGBA PNG.
#include <cstdlib>
#include <new>

#include <zlib.h>

#include "logo_image.h"

namespace {

// The PNG writer's own deflate compresses poorly; zlib makes the smaller files
// that peers receive.
unsigned char* zlib_for_png(const unsigned char* data, int size, int* out_size, int level) {
    uLongf capacity = compressBound(static_cast<uLong>(size));
    auto* const out = static_cast<unsigned char*>(std::malloc(capacity));
    if (out == nullptr) return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(size), level) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_size = static_cast<int>(capacity);
    return out;
}

} // namespace

#define STBIW_ZLIB_COMPRESS(data, size, out_size, level) zlib_for_png(data, size, out_size, level)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace {

// Output rows resized at once: a power of two that divides LOGO_SIZE.
constexpr std::uint32_t LOGO_STRIP_ROWS = 16;
static_assert(LOGO_SIZE % LOGO_STRIP_ROWS == 0 && (LOGO_STRIP_ROWS & (LOGO_STRIP_ROWS - 1)) == 0);

void append_bytes(void* context, void* data, int size) {
    auto* const out = static_cast<std::string*>(context);
    try {
        out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        out->clear(); // seen as a failed write below
    }
}

} // namespace

std::optional<std::string> encode_png(const Image& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::nullopt;
    std::string out;
    const int ok = stbi_write_png_to_func(append_bytes, &out, static_cast<int>(image.width),
                                          static_cast<int>(image.height), 4, image.pixels.data(),
                                          static_cast<int>(image.width * 4));
    if (ok == 0 || out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> logo_png(const Image& image, const StopAsked& stop) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return std::nullopt;
    const std::uint32_t side = image.width < image.height ? image.width : image.height;
    const std::uint32_t left = (image.width - side) / 2;
    const std::uint32_t top = (image.height - side) / 2;
    const std::uint8_t* const square = image.pixels.data() + (std::size_t{top} * image.width + left) * 4;

    Image logo;
    logo.width = LOGO_SIZE;
    logo.height = LOGO_SIZE;
    logo.pixels.resize(std::size_t{LOGO_SIZE} * LOGO_SIZE * 4);
    // A strip of output rows at a time, so that a large image can be given up
    // between strips. Each strip is the region of the square it covers, with
    // the filter reaching into the rows around it; with a power-of-two strip
    // height its scale and shift are exact, so the strips put together are the
    // image one whole resize gives. Straight alpha: the filter weights colour
    // by alpha, so transparent pixels lend no colour to their neighbours.
    for (std::uint32_t row = 0; row < LOGO_SIZE; row += LOGO_STRIP_ROWS) {
        if (stop && stop()) return std::nullopt;
        const float from = static_cast<float>(row) / LOGO_SIZE;
        const float to = static_cast<float>(row + LOGO_STRIP_ROWS) / LOGO_SIZE;
        std::uint8_t* const strip = &logo.pixels[std::size_t{row} * LOGO_SIZE * 4];
        const int ok = stbir_resize_region(square, static_cast<int>(side), static_cast<int>(side),
                                           static_cast<int>(image.width * 4), strip,
                                           static_cast<int>(LOGO_SIZE), static_cast<int>(LOGO_STRIP_ROWS),
                                           static_cast<int>(LOGO_SIZE * 4), STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP,
                                           STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_FILTER_TRIANGLE,
                                           STBIR_COLORSPACE_LINEAR, nullptr, 0.0f, from, 1.0f, to);
        if (ok == 0) return std::nullopt;
    }
    if (stop && stop()) return std::nullopt;
    return encode_png(logo);
}
