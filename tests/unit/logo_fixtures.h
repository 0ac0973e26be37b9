#pragma once
// Images made in code for the logo tests, and a scratch logos folder.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "logo_image.h"
#include "platform/platform.h"
#include "text.h"

namespace logo_fixtures {

using Pixel = std::array<std::uint8_t, 4>;

inline Image image_of(std::uint32_t width, std::uint32_t height,
                      const std::function<Pixel(std::uint32_t x, std::uint32_t y)>& pixel) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const Pixel p = pixel(x, y);
            for (std::size_t c = 0; c < 4; ++c) image.pixels[(std::size_t{y} * width + x) * 4 + c] = p[c];
        }
    return image;
}

inline Image solid(std::uint32_t width, std::uint32_t height, Pixel p) {
    return image_of(width, height, [p](std::uint32_t, std::uint32_t) { return p; });
}

inline Pixel pixel_at(const Image& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

inline void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Written by the image library's own writers, independently of the code under test.
inline std::string png_of(const Image& image) {
    std::string out;
    stbi_write_png_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                           image.pixels.data(), static_cast<int>(image.width * 4));
    return out;
}

inline std::string bmp_of(const Image& image, int channels) {
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < channels; ++c) data.push_back(image.pixels[i + static_cast<std::size_t>(c)]);
    std::string out;
    stbi_write_bmp_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), channels,
                           data.data());
    return out;
}

inline std::string jpeg_of(const Image& image) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height), 4,
                           image.pixels.data(), 95);
    return out;
}

inline void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    chunk += body;
    put_be32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
    return chunk;
}

inline std::string zlib_of(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    stream.resize(size);
    return stream;
}

// A PNG that claims width by height pixels and whose image data is the zlib
// stream of `raw` (which may hold far fewer bytes than the claim); `chunks`
// (whole chunks, from png_chunk) go between the header and the image data.
inline std::string claimed_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
                               const std::string& raw, const std::string& chunks = "", bool interlaced = false) {
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header += static_cast<char>(depth);
    header += static_cast<char>(colour_type);
    header += std::string(2, '\0');
    header += static_cast<char>(interlaced ? 1 : 0);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + chunks + png_chunk("IDAT", zlib_of(raw)) +
           png_chunk("IEND", "");
}

// The image data of an 8-bit RGBA image interlaced with Adam7: the seven
// passes one after the other, each its own rows of filter type 0.
inline std::string adam7_rows(const Image& image) {
    struct Pass {
        std::uint32_t x, y, dx, dy;
    };
    constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string raw;
    for (const Pass& pass : passes) {
        if (pass.x >= image.width || pass.y >= image.height) continue; // an empty pass has no rows
        for (std::uint32_t y = pass.y; y < image.height; y += pass.dy) {
            raw += '\0';
            for (std::uint32_t x = pass.x; x < image.width; x += pass.dx)
                raw.append(reinterpret_cast<const char*>(&image.pixels[(std::size_t{y} * image.width + x) * 4]), 4);
        }
    }
    return raw;
}

inline void put_le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_le32(std::string& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

// A BMP file put together field by field.
struct BmpSpec {
    std::uint32_t header = 40;         // 12 (OS/2), 40, 52, 56, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0;           // negative: the rows run from the top
    std::uint32_t bits = 24;
    std::uint32_t compression = 0;     // 0 plain, 3 colour masks
    std::vector<std::uint32_t> masks;  // R, G, B (and A): after a 40-byte header, inside a longer one
    std::vector<Pixel> palette;        // the RGB of each entry
    std::string rows;                  // the pixel rows as stored, each padded to 4 bytes
};

inline std::string bmp_file(const BmpSpec& spec) {
    std::string dib;
    put_le32(dib, spec.header);
    if (spec.header == 12) {
        put_le16(dib, static_cast<std::uint32_t>(spec.width));
        put_le16(dib, static_cast<std::uint32_t>(spec.height));
        put_le16(dib, 1);
        put_le16(dib, spec.bits);
    } else {
        put_le32(dib, static_cast<std::uint32_t>(spec.width));
        put_le32(dib, static_cast<std::uint32_t>(spec.height));
        put_le16(dib, 1);
        put_le16(dib, spec.bits);
        put_le32(dib, spec.compression);
        put_le32(dib, static_cast<std::uint32_t>(spec.rows.size()));
        put_le32(dib, 2835);
        put_le32(dib, 2835);
        put_le32(dib, static_cast<std::uint32_t>(spec.palette.size()));
        put_le32(dib, 0);
        if (spec.header > 40)
            for (std::size_t i = 0; i < 4; ++i) put_le32(dib, i < spec.masks.size() ? spec.masks[i] : 0);
        dib.resize(spec.header, '\0');
        if (spec.header == 40)
            for (const std::uint32_t mask : spec.masks) put_le32(dib, mask);
    }
    for (const Pixel& p : spec.palette) {
        dib += static_cast<char>(p[2]);
        dib += static_cast<char>(p[1]);
        dib += static_cast<char>(p[0]);
        if (spec.header != 12) dib += '\0';
    }
    std::string file = "BM";
    put_le32(file, static_cast<std::uint32_t>(14 + dib.size() + spec.rows.size()));
    put_le32(file, 0);
    put_le32(file, static_cast<std::uint32_t>(14 + dib.size()));
    return file + dib + spec.rows;
}

// Bytes padded to a multiple of 4, as a BMP row.
inline std::string bmp_row(std::string bytes) {
    bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
    return bytes;
}

enum class JpegKind { baseline, progressive, grey, cmyk };

// A JPEG written by libjpeg's own compressor: baseline and progressive in
// YCbCr with the chroma halved both ways, grey from the red channel, or CMYK
// (with Adobe's marker) from the four bytes of each pixel as C, M, Y and K.
inline std::string jpeg_file(const Image& image, JpegKind kind, int quality = 95) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    const int components = kind == JpegKind::grey ? 1 : kind == JpegKind::cmyk ? 4 : 3;
    info.input_components = components;
    info.in_color_space = kind == JpegKind::grey ? JCS_GRAYSCALE : kind == JpegKind::cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == JpegKind::progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t{image.width} * static_cast<std::size_t>(components));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t{x} * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
                    image.pixels[(std::size_t{y} * image.width + x) * 4 + static_cast<std::size_t>(c)];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

struct IcoEntry {
    std::uint32_t width = 0;  // as the directory says (256 written as 0)
    std::uint32_t height = 0;
    std::uint32_t bits = 32;
    std::string data;         // a PNG file, or a bitmap without its file header
};

inline std::string ico_of(const std::vector<IcoEntry>& entries) {
    std::string out;
    put_le16(out, 0);
    put_le16(out, 1);
    put_le16(out, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const IcoEntry& e : entries) {
        out.push_back(static_cast<char>(e.width & 0xFF));
        out.push_back(static_cast<char>(e.height & 0xFF));
        out.push_back(0);
        out.push_back(0);
        put_le16(out, 1);
        put_le16(out, e.bits);
        put_le32(out, static_cast<std::uint32_t>(e.data.size()));
        put_le32(out, offset);
        offset += static_cast<std::uint32_t>(e.data.size());
    }
    for (const IcoEntry& e : entries) out += e.data;
    return out;
}

// An icon bitmap: BITMAPINFOHEADER with the doubled height, bottom-up colour
// rows (24-bit BGR or 32-bit BGRA), then the AND mask (bit set: transparent).
inline std::string icon_bitmap(const Image& image, std::uint32_t bits,
                               const std::function<bool(std::uint32_t x, std::uint32_t y)>& masked) {
    std::string out;
    put_le32(out, 40);
    put_le32(out, image.width);
    put_le32(out, image.height * 2);
    put_le16(out, 1);
    put_le16(out, bits);
    for (int i = 0; i < 6; ++i) put_le32(out, 0);
    const std::uint32_t stride = (image.width * bits + 31) / 32 * 4;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint32_t y = image.height - 1 - row;
        std::string line;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const Pixel p = pixel_at(image, x, y);
            line += static_cast<char>(p[2]);
            line += static_cast<char>(p[1]);
            line += static_cast<char>(p[0]);
            if (bits == 32) line += static_cast<char>(p[3]);
        }
        line.resize(stride, '\0');
        out += line;
    }
    const std::uint32_t mask_stride = (image.width + 31) / 32 * 4;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint32_t y = image.height - 1 - row;
        std::string line(mask_stride, '\0');
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (masked(x, y)) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        out += line;
    }
    return out;
}

// A fresh, empty folder per test, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    std::filesystem::path folder;

    void SetUp() override {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 path_from_utf8("palvoradio-" + std::to_string(platform::current_process_id()) + "-" +
                                std::string(info->name()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path file(std::string_view name) const { return folder / path_from_utf8(name); }
};

} // namespace logo_fixtures
