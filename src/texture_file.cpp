// The texture file writer. The file comes into being only by the rename of a
// complete part file, so the game and the existence test never see half a file.
#include <cstring>

#include <zlib.h>

#include "hash.h"
#include "logo.h"
#include "platform/platform.h"
#include "text.h"
#include "texture_file.h"

namespace {

// A BC3 block covers 4 by 4 pixels.
constexpr std::uint32_t BLOCKS_PER_SIDE = LOGO_SIZE / 4;

std::uint32_t bit(std::uint32_t n, std::uint32_t k) {
    return (n >> k) & 1;
}

// Writes the low byte first whatever the machine's byte order; the file must already reach past
// the four bytes.
void put_u32(std::string& file, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) file[offset + i] = static_cast<char>(value >> (8 * i));
}

void put_u64(std::string& file, std::size_t offset, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) file[offset + i] = static_cast<char>(value >> (8 * i));
}

} // namespace

// The 64 by 64 blocks lie in tiles of 16 by 16 blocks, 4096 bytes each, four tiles to a row.
// Inside a tile the halves and quarters alternate between column and row, and each group of 4 by 4
// blocks runs down its columns. Block (5, 2) lies at 512 + 64 + 32 = 608.
std::size_t texture_block_offset(std::uint32_t bx, std::uint32_t by) {
    return 4096 * (4 * (by >> 4) + (bx >> 4)) + 2048 * bit(bx, 3) + 1024 * bit(by, 3) + 512 * bit(bx, 2) +
           256 * bit(by, 2) + 64 * (bx & 3) + 16 * (by & 3);
}

namespace {

// Block row `by` of the payload.
void encode_block_row(const Image& premultiplied, std::uint32_t by, std::vector<std::uint8_t>& payload) {
    // The stride comes from the image's own width, so a larger image is cropped to its top-left
    // square, not scaled.
    const std::size_t stride = std::size_t{premultiplied.width} * 4;
    BlockPixels pixels;
    for (std::uint32_t bx = 0; bx < BLOCKS_PER_SIDE; ++bx) {
        for (std::size_t row = 0; row < 4; ++row)
            std::memcpy(&pixels[row * 16], &premultiplied.pixels[(4 * by + row) * stride + 16 * bx], 16);
        const Bc3Block block = encode_bc3_block(pixels);
        std::memcpy(&payload[texture_block_offset(bx, by)], block.data(), block.size());
    }
}

} // namespace

// Encodes without a stop test; write_texture_file runs the same row loop itself so that it can
// give up between rows.
std::vector<std::uint8_t> texture_payload(const Image& premultiplied) {
    std::vector<std::uint8_t> payload(TEXTURE_PAYLOAD_SIZE, 0);
    for (std::uint32_t by = 0; by < BLOCKS_PER_SIDE; ++by) encode_block_row(premultiplied, by, payload);
    return payload;
}

std::optional<std::string> deflate_payload(const std::vector<std::uint8_t>& payload) {
    // The worst-case size, so incompressible data fits too. compress2 replaces it with the size
    // really used, to which the stream is then cut.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::string stream(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &size, payload.data(), static_cast<uLong>(payload.size()),
                  9) != Z_OK)
        return std::nullopt;
    stream.resize(size);
    return stream;
}

std::string texture_file_bytes(std::string_view stream, std::uint64_t name_hash) {
    const std::uint64_t length = stream.size();
    // A stream of 1000 bytes leaves 232 over, so 24 are added; the outer modulo turns 256 into 0
    // when the length already fits.
    const std::uint64_t padding = (256 - length % 256) % 256;
    const std::uint64_t total = TEXTURE_DATA_OFFSET + length + padding;
    std::string file(static_cast<std::size_t>(total), '\0');
    put_u32(file, 0x0000, 0x35534452); // "RDS5"
    put_u32(file, 0x0004, 3);
    put_u64(file, 0x0008, 0x1600000000011000);
    put_u64(file, 0x0010, 1);
    // The padding is at most 255, so it fits the eight bits from bit 52 up.
    put_u64(file, 0x0018, 0x60000011 | padding << 52);
    // The data offset is itself a multiple of 256, so the total is one too and the shift by 8
    // loses nothing.
    put_u64(file, 0x0020, 0x460000000 | padding << 52 | total >> 8);
    put_u32(file, 0x0100, 0x46505445); // "ETPF"
    put_u32(file, 0x0104, 0x27A);
    put_u32(file, 0x0108, 1);
    put_u32(file, 0x010C, 0x10);
    put_u32(file, 0x0110, 0x103FC0FF);
    put_u32(file, 0x0114, 0x01200268);
    put_u32(file, 0x0118, 1);
    put_u32(file, 0x011C, 0);
    put_u64(file, 0x0120, name_hash);
    std::memcpy(file.data() + TEXTURE_DATA_OFFSET, stream.data(), stream.size());
    return file;
}

// Checks for the finished file first, then decodes, encodes, deflates and finally writes. The stop
// flag is last looked at before the file's bytes are put together; after that the work runs to its
// end.
bool write_texture_file(const std::filesystem::path& logos_folder, std::uint64_t hash, const std::atomic<bool>& stop) {
    const std::string name = hex16(hash);
    const std::filesystem::path target = logos_folder / path_from_utf8(name + ".ttpf");
    // An existing file is taken as it is, without reading it, and counts as success even when stop
    // is set.
    if (const auto info = platform::file_info(target); info && !info->is_directory) return true;

    const platform::FileBytes png = platform::read_whole_file(logos_folder / path_from_utf8(name + ".png"));
    if (png.error != platform::FileError::none) return false;
    DecodeLimits limits;
    limits.stop = [&stop] { return stop.load(std::memory_order_relaxed); };
    const std::optional<Image> image = decode_rgba_premultiplied(png.bytes, limits);
    // Block encoding reads a full LOGO_SIZE square, so a smaller image would be read past its
    // pixels.
    if (!image || image->width < LOGO_SIZE || image->height < LOGO_SIZE) return false;

    const std::uint64_t name_hash = texture_name_hash(hash);
    std::vector<std::uint8_t> payload(TEXTURE_PAYLOAD_SIZE, 0);
    for (std::uint32_t by = 0; by < BLOCKS_PER_SIDE; ++by) {
        // Tested before each row, so a stop waits for one row of blocks at most.
        if (stop.load()) return false;
        encode_block_row(*image, by, payload);
    }
    const std::optional<std::string> stream = deflate_payload(payload);
    if (!stream || stop.load()) return false;
    const std::string file = texture_file_bytes(*stream, name_hash);

    // The part file lies in the same folder as the target, so the rename need not move data
    // between volumes.
    const std::filesystem::path part = logos_folder / path_from_utf8(name + ".part");
    if (!platform::write_whole_file(part, file)) return false;
    return platform::rename_replace(part, target);
}
