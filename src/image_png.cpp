// PNG through libpng's row interface: the header first, its size checked
// before anything is taken for the pixels, then one row at a time straight
// into the image, with the stop flag looked at between rows. Only the chunks
// that make the pixels are read (no text, no colour profiles), and libpng's
// own memory is counted against what the pixels leave of MAX_DECODE_ALLOC.
//
// libpng reports an error by longjmp to the point `guarded` sets. The frames
// it leaves are libpng's, the step functions and the callbacks below, and
// none of them owns anything that would need destroying.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "image_codecs.h"

namespace {

struct PngInput {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

// What libpng holds now, and the most it may hold.
struct PngMemory {
    std::size_t held = 0;
    std::size_t limit = MAX_DECODE_ALLOC;
};

// Every block carries its size in front, so that the free can count.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

png_voidp counted_malloc(png_structp png, png_alloc_size_t size) {
    auto* const memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
    if (memory->held > memory->limit || size > memory->limit - memory->held) return nullptr;
    auto* const block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    memory->held += size;
    return block + BLOCK_HEADER;
}

void counted_free(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    auto* const memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
    unsigned char* const block = static_cast<unsigned char*>(pointer) - BLOCK_HEADER;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    memory->held -= size < memory->held ? size : memory->held;
    std::free(block);
}

void read_input(png_structp png, png_bytep out, std::size_t count) {
    auto* const input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->size - input->at) png_error(png, "cut short");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct PngReader {
    PngMemory memory;
    PngInput input;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// Runs one step; false when libpng reported an error in it.
template <typename Step>
bool guarded(PngReader& reader, Step& step) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    step(reader);
    return true;
}

struct ReadHeader {
    std::uint32_t side = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 0;
    bool ok = false;

    void operator()(PngReader& reader) {
        png_structp png = reader.png;
        png_set_user_limits(png, side, side);
        // Everything but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_read_info(png, reader.info);
        width = png_get_image_width(png, reader.info);
        height = png_get_image_height(png, reader.info);
        const int colour = png_get_color_type(png, reader.info);
        // To 8-bit RGBA: palette and small greys expanded, tRNS made alpha,
        // 16 bits cut to their high byte, grey made RGB, opaque alpha added.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, reader.info, PNG_INFO_tRNS) == 0)
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, reader.info);
        ok = png_get_bit_depth(png, reader.info) == 8 && png_get_channels(png, reader.info) == 4 &&
             png_get_rowbytes(png, reader.info) == std::size_t{width} * 4;
    }
};

struct ReadRows {
    Image* image = nullptr;
    int passes = 0;
    const DecodeLimits* limits = nullptr;
    bool stopped = false;

    void operator()(PngReader& reader) {
        const std::size_t stride = std::size_t{image->width} * 4;
        // An interlaced image takes every row once per pass, each pass
        // filling in its own pixels.
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < image->height; ++y) {
                if (decode_stopped(*limits)) {
                    stopped = true;
                    return;
                }
                png_read_row(reader.png, image->pixels.data() + y * stride, nullptr);
            }
    }
};

} // namespace

std::optional<Image> decode_png(std::string_view bytes, const DecodeLimits& limits) {
    PngReader reader;
    reader.input.data = reinterpret_cast<const unsigned char*>(bytes.data());
    reader.input.size = bytes.size();
    reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, &reader.memory,
                                          counted_malloc, counted_free);
    if (reader.png == nullptr) return std::nullopt;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return std::nullopt;
    png_set_read_fn(reader.png, &reader.input, read_input);

    ReadHeader header;
    header.side = limits.max_side < MAX_LOGO_DIMENSION ? limits.max_side : MAX_LOGO_DIMENSION;
    if (!guarded(reader, header) || !header.ok) return std::nullopt;
    std::optional<Image> image = image_for(header.width, header.height, limits);
    if (!image) return std::nullopt;
    const std::size_t pixels = image->pixels.size();
    reader.memory.limit = pixels < MAX_DECODE_ALLOC ? MAX_DECODE_ALLOC - pixels : 0;

    ReadRows rows;
    rows.image = &*image;
    rows.passes = header.passes;
    rows.limits = &limits;
    if (!guarded(reader, rows) || rows.stopped) return std::nullopt;
    return image;
}
