#pragma once
// The game texture file of a cached logo: the logo's pixels, premultiplied,
// as 4096 BC3 blocks in the game's tiled order, deflated behind a fixed header.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logo_image.h"

constexpr std::size_t TEXTURE_DATA_OFFSET = 0x1100;
constexpr std::size_t TEXTURE_PAYLOAD_SIZE = 65536;

using Bc3Block = std::array<std::uint8_t, 16>;
// 16 premultiplied RGBA pixels, row by row from the block's top left.
using BlockPixels = std::array<std::uint8_t, 64>;

Bc3Block encode_bc3_block(const BlockPixels& pixels);
// Byte offset of block column bx, block row by (0 to 63) in the payload.
std::size_t texture_block_offset(std::uint32_t bx, std::uint32_t by);

// The payload of the top-left LOGO_SIZE square of a premultiplied image of at
// least that size.
std::vector<std::uint8_t> texture_payload(const Image& premultiplied);
// The payload as a zlib stream (level 9); none when the compressor fails.
std::optional<std::string> deflate_payload(const std::vector<std::uint8_t>& payload);
// The whole file: header, stream and padding to a multiple of 256 bytes.
std::string texture_file_bytes(std::string_view stream, std::uint64_t name_hash);

// Makes "{:016x}.ttpf" of the hash from "{:016x}.png" through the part file;
// true when the texture file exists afterwards. When `stop` is set before the
// file is built, nothing is written and the result is false.
bool write_texture_file(const std::filesystem::path& logos_folder, std::uint64_t hash, const std::atomic<bool>& stop);
