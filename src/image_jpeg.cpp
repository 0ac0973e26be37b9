// JPEG through libjpeg: the header first, its size checked before the
// decompressor takes memory for anything, then one scanline at a time straight
// into the image as RGBA (CMYK is decoded as such and turned into RGB in the
// row). The decompressor's own memory (the coefficients of a progressive
// file) is held to what the pixels leave of MAX_DECODE_ALLOC. A warning means
// corrupt data, so it fails the decode like an error. The stop flag is looked
// at between scanlines and, through the progress hook, while a progressive
// file is read in before its first scanline.
//
// libjpeg reports an error by calling error_exit, which longjmps to the point
// `guarded` sets. The frames it leaves are libjpeg's, the step functions and
// the callbacks below, and none of them owns anything that would need
// destroying.
#include <climits>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "image_codecs.h"

namespace {

struct JpegReader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    const DecodeLimits* limits = nullptr;
    bool stopped = false;

    JpegReader() = default;
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() { jpeg_destroy_decompress(&info); } // harmless on a struct never created
};

JpegReader& reader_of(j_common_ptr info) {
    return *static_cast<JpegReader*>(info->client_data);
}

[[noreturn]] void fail(j_common_ptr info) {
    std::longjmp(reader_of(info).jump, 1);
}

void on_message(j_common_ptr info, int level) {
    if (level < 0) fail(info); // a warning: the data is corrupt
}

void on_progress(j_common_ptr info) {
    JpegReader& reader = reader_of(info);
    if (!decode_stopped(*reader.limits)) return;
    reader.stopped = true;
    fail(info);
}

// Runs one step; false when libjpeg reported an error or a warning in it.
template <typename Step>
bool guarded(JpegReader& reader, Step& step) {
    if (setjmp(reader.jump)) return false;
    step(reader);
    return true;
}

struct ReadHeader {
    std::string_view bytes;
    bool cmyk = false;

    void operator()(JpegReader& reader) {
        jpeg_create_decompress(&reader.info);
        reader.info.progress = &reader.progress;
        jpeg_mem_src(&reader.info, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        (void)jpeg_read_header(&reader.info, TRUE);
        cmyk = reader.info.jpeg_color_space == JCS_CMYK || reader.info.jpeg_color_space == JCS_YCCK;
    }
};

// (x * y) / 255 rounded.
std::uint8_t scale(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

struct ReadRows {
    Image* image = nullptr;
    bool cmyk = false;
    bool ok = false;

    void operator()(JpegReader& reader) {
        jpeg_decompress_struct& info = reader.info;
        info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
        (void)jpeg_start_decompress(&info);
        if (info.output_width != image->width || info.output_height != image->height || info.output_components != 4)
            return;
        const std::size_t stride = std::size_t{image->width} * 4;
        while (info.output_scanline < info.output_height) {
            if (decode_stopped(*reader.limits)) {
                reader.stopped = true;
                return;
            }
            std::uint8_t* const row = image->pixels.data() + info.output_scanline * stride;
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&info, rows, 1) != 1) return;
            // Adobe's CMYK is stored inverted, so the ink times the key is the light.
            if (cmyk)
                for (std::size_t x = 0; x < stride; x += 4) {
                    const std::uint8_t k = row[x + 3];
                    for (std::size_t c = 0; c < 3; ++c) row[x + c] = scale(row[x + c], k);
                    row[x + 3] = 255;
                }
        }
        ok = true; // the rest of the file is not read: the image is complete
    }
};

} // namespace

std::optional<Image> decode_jpeg(std::string_view bytes, const DecodeLimits& limits) {
    if (bytes.empty()) return std::nullopt;
    if constexpr (sizeof(std::size_t) > sizeof(unsigned long)) // the source's length is an unsigned long
        if (bytes.size() > ULONG_MAX) return std::nullopt;
    JpegReader reader;
    reader.limits = &limits;
    reader.info.err = jpeg_std_error(&reader.errors);
    reader.errors.error_exit = fail;
    reader.errors.emit_message = on_message;
    reader.info.client_data = &reader;
    reader.progress.progress_monitor = on_progress;

    ReadHeader header;
    header.bytes = bytes;
    if (!guarded(reader, header)) return std::nullopt;
    std::optional<Image> image = image_for(reader.info.image_width, reader.info.image_height, limits);
    if (!image) return std::nullopt;
    const std::size_t pixels = image->pixels.size();
    // 0 would mean no limit at all.
    const std::size_t left = MAX_DECODE_ALLOC - pixels;
    reader.info.mem->max_memory_to_use = static_cast<long>(left > 0 ? left : 1);

    ReadRows rows;
    rows.image = &*image;
    rows.cmyk = header.cmyk;
    if (!guarded(reader, rows) || !rows.ok || reader.stopped) return std::nullopt;
    return image;
}
