#pragma once
// Images made in code for the logo tests, and a scratch logos folder.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// A PNG that claims width by height pixels and whose image data is the zlib
// stream of `raw` (which may hold far fewer bytes than the claim).
inline std::string claimed_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour_type,
                               const std::string& raw) {
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header += static_cast<char>(depth);
    header += static_cast<char>(colour_type);
    header += std::string(3, '\0');
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string stream(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    stream.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", stream) +
           png_chunk("IEND", "");
}

inline void put_le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

inline void put_le32(std::string& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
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
