/*
 * Checks the BC3 block encoder, the tiled block order, the layout of the texture file and the
 * writer that turns a cached PNG into one. Blocks are judged against fixed bytes, through a plain
 * decoder and against a scalar form of the encoding rules. The writer tests share a folder and a
 * stop flag: a PNG is stored under its hash, the writer leaves a .ttpf file of that name, and its
 * payload is inflated again for checking. Output passes through a .part file before the rename, so
 * the tests look for that as well.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "hash.h"
#include "host/palvohook_control.h"
#include "logo.h"
#include "logo_fixtures.h"
#include "platform/platform.h"
#include "text.h"
#include "texture_file.h"

using namespace logo_fixtures;

namespace {

// A plain BC3 decoder, as a GPU reads the blocks (4-colour mode always).
std::array<Pixel, 16> decode_bc3(const std::uint8_t* b) {
    const int a0 = b[0];
    const int a1 = b[1];
    int alpha[8] = {a0, a1};
    // The order of the two endpoints selects the mode: a larger first value gives eight
    // interpolated levels, otherwise there are six plus fixed 0 and 255. Equal endpoints land in
    // the second mode, which does no harm to a one-alpha block because its indices are all 0 and
    // level 0 is a0 in both.
    if (a0 > a1) {
        // The division truncates, while the encoder's levels round up: for 255 and 0 level 2 is
        // 1530 / 7 = 218 here but 219 there. Comparisons of decoded alpha must allow for that
        // difference of one.
        for (int k = 2; k < 8; ++k) alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    } else {
        for (int k = 2; k < 6; ++k) alpha[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    std::uint64_t alpha_bits = 0;
    // Six bytes, lowest first, hold sixteen 3-bit indices, with pixel 0 in the lowest bits. Each
    // byte is widened before the shift, since shifts up to 40 do not fit an int.
    for (int i = 0; i < 6; ++i) alpha_bits |= std::uint64_t{b[2 + i]} << (8 * i);
    const auto expand = [](int v) {
        const int r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
        // Widens 5 and 6 bits to 8 by repeating the top bits at the bottom, so 31 becomes 255 and
        // not 248. Grey 0x8410 comes back as 132, 130, 132.
        return std::array<int, 3>{r << 3 | r >> 2, g << 2 | g >> 4, bl << 3 | bl >> 2};
    };
    const auto c0 = expand(b[8] | b[9] << 8);
    const auto c1 = expand(b[10] | b[11] << 8);
    std::array<int, 3> palette[4] = {c0, c1, {}, {}};
    for (int c = 0; c < 3; ++c) {
        palette[2][c] = (2 * c0[c] + c1[c]) / 3;
        palette[3][c] = (c0[c] + 2 * c1[c]) / 3;
    }
    const std::uint32_t colour_bits = b[12] | b[13] << 8 | b[14] << 16 | static_cast<std::uint32_t>(b[15]) << 24;
    std::array<Pixel, 16> out;
    for (int i = 0; i < 16; ++i) {
        const auto& c = palette[(colour_bits >> (2 * i)) & 3];
        out[i] = {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]),
                  static_cast<std::uint8_t>(alpha[(alpha_bits >> (3 * i)) & 7])};
    }
    return out;
}

// Flattens the pixels to the encoder's input, four channel bytes per pixel: the alpha of pixel 5
// is byte 4 * 5 + 3 = 23.
BlockPixels block_of(const std::array<Pixel, 16>& pixels) {
    BlockPixels block;
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t c = 0; c < 4; ++c) block[4 * i + c] = pixels[i][c];
    return block;
}

std::array<Pixel, 16> filled(Pixel p) {
    std::array<Pixel, 16> pixels;
    pixels.fill(p);
    return pixels;
}

std::uint32_t alpha_index(const Bc3Block& block, int i) {
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= std::uint64_t{block[2 + k]} << (8 * k);
    return static_cast<std::uint32_t>((bits >> (3 * i)) & 7);
}

std::uint32_t colour_index(const Bc3Block& block, int i) {
    const std::uint32_t bits = block[12] | block[13] << 8 | block[14] << 16 | static_cast<std::uint32_t>(block[15]) << 24;
    return (bits >> (2 * i)) & 3;
}

std::uint16_t colour0(const Bc3Block& block) {
    return static_cast<std::uint16_t>(block[8] | block[9] << 8);
}

std::uint16_t colour1(const Bc3Block& block) {
    return static_cast<std::uint16_t>(block[10] | block[11] << 8);
}

// Distance in red, green and blue only; alpha has its own endpoints and indices in a block and is
// checked separately. The channels promote to int, so a negative difference does not wrap.
double distance(const Pixel& a, const Pixel& b) {
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * double(a[c] - b[c]);
    return std::sqrt(d);
}

std::uint64_t le64(const std::string& file, std::size_t at) {
    std::uint64_t v = 0;
    // Goes from the highest byte down. The cast to unsigned char keeps bytes of 0x80 and above
    // from being sign-extended over the rest of the value.
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file[at + i]);
    return v;
}

// le64 reads eight bytes, so the eight zeros appended to the copy keep a field in the last four
// bytes of the file within bounds.
std::uint32_t le32(const std::string& file, std::size_t at) {
    return static_cast<std::uint32_t>(le64(file + std::string(8, '\0'), at) & 0xFFFFFFFF);
}

} // namespace

TEST(Bc3Block, Examples) {
    // All sixteen bytes are zero because equal endpoints make every palette entry equal, and a tie
    // keeps index 0.
    EXPECT_EQ(encode_bc3_block(block_of(filled({0, 0, 0, 0}))), Bc3Block{});
    EXPECT_EQ(encode_bc3_block(block_of(filled({255, 255, 255, 255}))),
              (Bc3Block{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    // Grey 128 is 0x8410 (R5 16, G6 32, B5 16).
    EXPECT_EQ(encode_bc3_block(block_of(filled({128, 128, 128, 255}))),
              (Bc3Block{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0}));
    // 37 lies just below the rounding step: R5 4, G6 9, B5 4.
    EXPECT_EQ(colour0(encode_bc3_block(block_of(filled({37, 37, 37, 255})))), 0x2124);
    EXPECT_EQ(decode_bc3(encode_bc3_block(block_of(filled({128, 128, 128, 255}))).data())[5],
              (Pixel{132, 130, 132, 255}));
}

TEST(Bc3Block, BlackAndWhiteWhicheverComesFirst) {
    for (const bool white_first : {false, true}) {
        std::array<Pixel, 16> pixels;
        for (int i = 0; i < 16; ++i)
            pixels[i] = ((i % 3 == 0) == white_first) ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255};
        const Bc3Block block = encode_bc3_block(block_of(pixels));
        // The larger packed colour is stored first whichever pixel came first, so white is index 0
        // and black index 1 in both rounds.
        EXPECT_EQ(colour0(block), 0xFFFF);
        EXPECT_EQ(colour1(block), 0x0000);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(colour_index(block, i), pixels[i][0] == 255 ? 0u : 1u) << i;
    }
}

TEST(Bc3Block, PaletteIndices) {
    // Between black and white the palette is 255, 0, 170, 85.
    std::array<Pixel, 16> grey = filled({0, 0, 0, 255});
    // Pixels 0 and 1 are black and white, the farthest pair in the block, and so fix the endpoints
    // whatever greys follow.
    grey[1] = {255, 255, 255, 255};
    const std::uint8_t levels[] = {170, 85, 128, 127, 200, 60, 43, 42, 212, 213};
    // The greys sit on the palette or just either side of a midpoint: 128 is 42 from 170 and 43
    // from 85, so it takes index 2, while 127 takes index 3.
    const std::uint32_t want[] = {2, 3, 2, 3, 2, 3, 3, 1, 2, 0};
    for (int i = 0; i < 10; ++i) grey[2 + i] = {levels[i], levels[i], levels[i], 255};
    const Bc3Block g = encode_bc3_block(block_of(grey));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(colour_index(g, 2 + i), want[i]) << int(levels[i]);

    // Alphas 255 and 0: the palette 255, 0, 219, 183, 146, 110, 73, 37 (rounded up).
    const std::uint8_t alphas[16] = {255, 0, 128, 200, 18, 219, 183, 146, 110, 73, 37, 164, 19, 236, 237, 255};
    // Ties go to the lower index: 128 lies 18 from both 146 (index 4) and 110 (index 5) and takes
    // 4, and 237 lies 18 from both 255 and 219 and takes 0. The pair 18 and 19 straddles the
    // midpoint between 0 and 37.
    const std::uint32_t alpha_want[16] = {0, 1, 4, 3, 1, 2, 3, 4, 5, 6, 7, 4, 7, 2, 0, 0};
    std::array<Pixel, 16> pixels;
    for (int i = 0; i < 16; ++i) pixels[i] = {0, 0, 0, alphas[i]};
    const Bc3Block a = encode_bc3_block(block_of(pixels));
    EXPECT_EQ(a[0], 255);
    EXPECT_EQ(a[1], 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(alpha_index(a, i), alpha_want[i]) << int(alphas[i]);
    // One alpha: every index 0.
    const Bc3Block one = encode_bc3_block(block_of(filled({10, 20, 30, 77})));
    EXPECT_EQ(one[0], 77);
    EXPECT_EQ(one[1], 77);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(alpha_index(one, i), 0u);
}

TEST(Bc3Block, EqualDistancesKeepTheEarliestPair) {
    // A regular tetrahedron: every pair is 20000 apart, so (p0, p1) stays.
    const Pixel corners[4] = {{0, 0, 0, 255}, {100, 100, 0, 255}, {100, 0, 100, 255}, {0, 100, 100, 255}};
    std::array<Pixel, 16> pixels;
    for (int i = 0; i < 16; ++i) pixels[i] = corners[i % 4];
    const Bc3Block block = encode_bc3_block(block_of(pixels));
    EXPECT_EQ(colour0(block), 12 << 11 | 25 << 5); // 100, 100, 0
    EXPECT_EQ(colour1(block), 0);
}

TEST(Bc3Block, DecodesCloseToTheSource) {
    // A fixed seed gives the same blocks on each run, so the round number in a failure message is
    // enough to find the block again.
    std::mt19937 random(7);
    const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    for (int round = 0; round < 3000; ++round) {
        const Pixel e0{byte(), byte(), byte(), 255};
        const Pixel e1{byte(), byte(), byte(), 255};
        const int kind = round % 3; // one colour, two colours, a line between two
        std::array<Pixel, 16> pixels;
        for (int i = 0; i < 16; ++i) {
            const double t = kind == 0 ? 0.0 : kind == 1 ? (random() & 1) : (random() % 1001) / 1000.0;
            for (int c = 0; c < 3; ++c) pixels[i][c] = static_cast<std::uint8_t>(std::lround(e0[c] + t * (e1[c] - e0[c])));
            pixels[i][3] = byte();
        }
        // With t drawn at random a two-colour block might lack one of its colours; setting pixels
        // 0 and 1 guarantees both. Their random alphas are kept.
        if (kind != 2) { // the endpoints themselves, for the exact cases
            pixels[0] = {e0[0], e0[1], e0[2], pixels[0][3]};
            if (kind == 1) pixels[1] = {e1[0], e1[1], e1[2], pixels[1][3]};
        }
        int a_min = 255, a_max = 0;
        for (const Pixel& p : pixels) {
            a_min = std::min<int>(a_min, p[3]);
            a_max = std::max<int>(a_max, p[3]);
        }
        const auto decoded = decode_bc3(encode_bc3_block(block_of(pixels)).data());
        // RGB565 costs at most about 4 per channel; a line has 4 palette points.
        const double colour_bound = kind == 2 ? distance(e0, e1) / 6 + 8 : 7.5;
        // Four palette points split a line into thirds, so a pixel is at most a sixth of the
        // length from one, plus rounding. Alpha has seven steps, hence range / 14, and the extra 2
        // covers the encoder and decoder rounding their levels differently.
        for (int i = 0; i < 16; ++i) {
            ASSERT_LE(distance(decoded[i], pixels[i]), colour_bound) << "round " << round << " pixel " << i;
            ASSERT_LE(std::abs(decoded[i][3] - pixels[i][3]), (a_max - a_min) / 14.0 + 2) << "round " << round;
        }
    }
}

TEST(TextureBlockOffset, ExamplesAndPermutation) {
    const struct {
        std::uint32_t bx, by;
        std::size_t offset;
    } cases[] = {{0, 0, 0},    {0, 1, 16},      {1, 0, 64},      {1, 1, 80},      {0, 4, 256},
                 {4, 0, 512},  {16, 0, 4096},   {0, 16, 16384},  {63, 63, 65520}, {8, 0, 2048},
                 {0, 8, 1024}, {3, 3, 240},     {15, 15, 4080},  {17, 16, 16384 + 4096 + 64}};
    for (const auto& c : cases) EXPECT_EQ(texture_block_offset(c.bx, c.by), c.offset) << c.bx << "," << c.by;
    // Finding 4096 distinct offsets, all multiples of 16, shows that no two of the 64 by 64 blocks
    // share a 16-byte slot.
    std::set<std::size_t> seen;
    for (std::uint32_t by = 0; by < 64; ++by)
        for (std::uint32_t bx = 0; bx < 64; ++bx) {
            const std::size_t offset = texture_block_offset(bx, by);
            ASSERT_EQ(offset % 16, 0u);
            ASSERT_LT(offset, TEXTURE_PAYLOAD_SIZE);
            seen.insert(offset);
        }
    EXPECT_EQ(seen.size(), 4096u);
}

TEST(TextureFileBytes, HeaderFields) {
    const struct {
        std::size_t length;
        std::uint64_t padding;
        std::uint64_t total;
    } cases[] = {{10000, 240, 14592}, {4608, 0, 8960}, {1, 255, 4608}, {256, 0, 4608}};
    // The stream is padded to a multiple of 256 and follows 4352 bytes of headers: 10000 + 240 +
    // 4352 = 14592. A length that is already a multiple, such as 4608, gets no padding.
    for (const auto& c : cases) {
        const std::string stream(c.length, '\x5A');
        const std::string file = texture_file_bytes(stream, 0x1122334455667788);
        ASSERT_EQ(file.size(), c.total) << c.length;
        EXPECT_EQ(file.substr(0, 4), "RDS5");
        EXPECT_EQ(le32(file, 0x04), 3u);
        EXPECT_EQ(le64(file, 0x08), 0x1600000000011000u);
        EXPECT_EQ(le64(file, 0x10), 1u);
        EXPECT_EQ(le64(file, 0x18), 0x60000011u | c.padding << 52);
        // The low bits hold the whole file size in units of 256 bytes and the top 12 bits the
        // padding, so a reader can work back to the exact stream length. For 14592 bytes the size
        // field is 57, or 0x39.
        EXPECT_EQ(le64(file, 0x20), 0x460000000u | c.padding << 52 | c.total >> 8);
        EXPECT_EQ(file.substr(0x28, 216), std::string(216, '\0'));
        EXPECT_EQ(file.substr(0x100, 4), "ETPF");
        EXPECT_EQ(le32(file, 0x104), 0x27Au);
        EXPECT_EQ(le32(file, 0x108), 1u);
        EXPECT_EQ(le32(file, 0x10C), 0x10u);
        EXPECT_EQ(le32(file, 0x110), 0x103FC0FFu);
        EXPECT_EQ(le32(file, 0x114), 0x01200268u);
        EXPECT_EQ(le32(file, 0x118), 1u);
        EXPECT_EQ(le32(file, 0x11C), 0u);
        EXPECT_EQ(le64(file, 0x120), 0x1122334455667788u);
        EXPECT_EQ(file.substr(0x128, 4056), std::string(4056, '\0'));
        EXPECT_EQ(file.substr(TEXTURE_DATA_OFFSET, c.length), stream);
        // With no padding the offset equals the file size, for which substr gives an empty string
        // and does not throw.
        EXPECT_EQ(file.substr(TEXTURE_DATA_OFFSET + c.length), std::string(c.padding, '\0'));
    }
    // Literal values for one case, so the expectation does not rest on the shifts used in the loop
    // above.
    const std::string example = texture_file_bytes(std::string(10000, 'x'), 0);
    EXPECT_EQ(le64(example, 0x18), 0x0F00000060000011u);
    EXPECT_EQ(le64(example, 0x20), 0x0F00000460000039u);
}

namespace {

class TextureFile : public ScratchFolder {
protected:
    // Handed to each write_texture_file call; it stays false except in the test of a stopped
    // writer.
    std::atomic<bool> stop{false};

    std::uint64_t cache_png(std::string_view png) {
        const auto hash = store_png(png, folder);
        EXPECT_TRUE(hash);
        return *hash;
    }
    // The PNG's hash in hex names both the finished .ttpf file and its .part file, which is how
    // the tests find what the writer left.
    std::filesystem::path named(std::uint64_t hash, std::string_view extension) const {
        return folder / path_from_utf8(hex16(hash) + std::string(extension));
    }
    // The payload of a written texture file.
    std::vector<std::uint8_t> payload_of(std::uint64_t hash) {
        const std::string file = platform::read_whole_file(named(hash, ".ttpf")).bytes;
        EXPECT_GT(file.size(), TEXTURE_DATA_OFFSET);
        EXPECT_EQ(file.size() % 256, 0u);
        EXPECT_EQ(le64(file, 0x120), texture_name_hash(hash));
        // The mask drops the padding and the constant bits above the size field.
        EXPECT_EQ(le64(file, 0x20) & 0xFFFF, file.size() >> 8);
        // The spare byte lets a payload one byte too long inflate fully and then fail the size
        // check below.
        std::vector<std::uint8_t> payload(TEXTURE_PAYLOAD_SIZE + 1);
        // Goes into uncompress as the buffer's capacity and comes back as the number of bytes
        // written.
        uLongf size = static_cast<uLongf>(payload.size());
        const std::uint64_t padding = le64(file, 0x18) >> 52;
        // The padding has to come off as well as the headers, so that exactly the compressed
        // stream is passed on.
        const std::size_t length = file.size() - TEXTURE_DATA_OFFSET - padding;
        EXPECT_EQ(uncompress(payload.data(), &size, reinterpret_cast<const Bytef*>(file.data() + TEXTURE_DATA_OFFSET),
                             static_cast<uLong>(length)),
                  Z_OK);
        EXPECT_EQ(size, TEXTURE_PAYLOAD_SIZE);
        payload.resize(size);
        return payload;
    }
};

} // namespace

TEST_F(TextureFile, TransparentLogoGivesZeroBlocks) {
    // The colour is not black on purpose: only premultiplying by alpha 0 turns it into zeros, and
    // with them the whole block.
    const std::uint64_t hash = cache_png(png_of(solid(256, 256, {90, 80, 70, 0})));
    EXPECT_TRUE(write_texture_file(folder, hash, stop));
    EXPECT_EQ(payload_of(hash), std::vector<std::uint8_t>(TEXTURE_PAYLOAD_SIZE, 0));
    EXPECT_FALSE(std::filesystem::exists(named(hash, ".part")));
    EXPECT_TRUE(texture_file_ready(folder, hash));
}

TEST_F(TextureFile, BlocksHoldThePremultipliedPixelsInTiledOrder) {
    // Smooth enough that every block decodes close to its pixels; a block in
    // the wrong place or unpremultiplied colour would be far off. The image is
    // larger than 256: its top-left square is used.
    const Image source = image_of(300, 260, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
                     static_cast<std::uint8_t>(255 - (x & 0xFF)), static_cast<std::uint8_t>(128 + ((x + y) & 0x7F))};
    });
    const std::uint64_t hash = cache_png(png_of(source));
    ASSERT_TRUE(write_texture_file(folder, hash, stop));
    // The PNG holds straight colour, so the expected pixels are premultiplied here, on a copy,
    // after the source has been stored.
    Image premultiplied = source;
    premultiply(premultiplied);
    const std::vector<std::uint8_t> payload = payload_of(hash);
    for (std::uint32_t by = 0; by < 64; ++by)
        for (std::uint32_t bx = 0; bx < 64; ++bx) {
            const auto decoded = decode_bc3(&payload[texture_block_offset(bx, by)]);
            for (std::uint32_t i = 0; i < 16; ++i) {
                // Pixels run row by row within a block: pixel 5 of block (1, 0) is column 4 + 1 =
                // 5, row 1.
                const Pixel want = pixel_at(premultiplied, 4 * bx + i % 4, 4 * by + i / 4);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(decoded[i][c], want[c], 12) << bx << "," << by << " pixel " << i << " channel " << c;
            }
        }
}

TEST_F(TextureFile, ExistingFileIsKeptWithoutReadingThePng) {
    ASSERT_TRUE(platform::write_whole_file(named(0x77, ".ttpf"), ""));
    EXPECT_TRUE(write_texture_file(folder, 0x77, stop)); // there is no PNG at all
    // Still empty, so the existing file was neither rewritten nor judged by its content.
    EXPECT_EQ(platform::read_whole_file(named(0x77, ".ttpf")).bytes, "");
}

TEST_F(TextureFile, UnusablePngWritesNothing) {
    // Both sides too short, then one side a single pixel short, then bytes that do not decode; the
    // 0x1234 in the loop has no PNG stored for it.
    const std::uint64_t small = cache_png(png_of(solid(128, 128, {1, 2, 3, 255})));
    const std::uint64_t narrow = cache_png(png_of(solid(255, 256, {1, 2, 3, 255})));
    const std::uint64_t broken = cache_png("not a png");
    // Counted after the PNGs are stored, so only lines logged by the writer could change it.
    const std::size_t log_lines = palvohook_log_count();
    for (const std::uint64_t hash : {small, narrow, broken, std::uint64_t{0x1234}}) {
        EXPECT_FALSE(write_texture_file(folder, hash, stop)) << hex16(hash);
        EXPECT_FALSE(std::filesystem::exists(named(hash, ".ttpf")));
        EXPECT_FALSE(std::filesystem::exists(named(hash, ".part")));
    }
    EXPECT_EQ(palvohook_log_count(), log_lines); // the writer logs nothing
}

TEST_F(TextureFile, StoppedWriterWritesNothing) {
    const std::uint64_t hash = cache_png(BUILTIN_LOGO_PNG);
    // Set before the call, so the writer meets the request at its first look and must leave
    // neither file behind.
    stop.store(true);
    EXPECT_FALSE(write_texture_file(folder, hash, stop));
    EXPECT_FALSE(std::filesystem::exists(named(hash, ".ttpf")));
    EXPECT_FALSE(std::filesystem::exists(named(hash, ".part")));
}

TEST_F(TextureFile, FailedRenameLeavesThePartFile) {
    const std::uint64_t hash = cache_png(BUILTIN_LOGO_PNG);
    // A folder in the texture file's place makes the rename fail.
    std::filesystem::create_directories(named(hash, ".ttpf") / "inside");
    EXPECT_FALSE(write_texture_file(folder, hash, stop));
    // A folder with the right name does not count as a ready texture file.
    EXPECT_FALSE(texture_file_ready(folder, hash));
    const std::string part = platform::read_whole_file(named(hash, ".part")).bytes;
    EXPECT_EQ(part.substr(0, 4), "RDS5");

    // The next call writes the part file again and renames it.
    ASSERT_TRUE(platform::write_whole_file(named(hash, ".part"), "stale"));
    // Clears the way for the rename, which failed above only because of this folder.
    std::filesystem::remove_all(named(hash, ".ttpf"));
    EXPECT_TRUE(write_texture_file(folder, hash, stop));
    EXPECT_FALSE(std::filesystem::exists(named(hash, ".part")));
    // Equal to the bytes of the first attempt: the stale content was replaced, and the same PNG
    // gives the same file.
    EXPECT_EQ(platform::read_whole_file(named(hash, ".ttpf")).bytes, part);
}

namespace {

// The block rules, transcribed plainly: the encoder is a vectorised form of
// this and must give the same bytes.
Bc3Block plain_bc3(const BlockPixels& p) {
    const auto dist = [&](int a, int b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += (p[4 * a + c] - p[4 * b + c]) * (p[4 * a + c] - p[4 * b + c]);
        return d;
    };
    // Starting from 0 with a strict comparison keeps the earliest of equally distant pairs. In a
    // block of one colour no pair beats 0, so both endpoints stay pixel 0.
    int ea = 0, eb = 0, best = 0;
    for (int a = 0; a < 15; ++a)
        for (int b = a + 1; b < 16; ++b)
            if (dist(a, b) > best) {
                best = dist(a, b);
                ea = a;
                eb = b;
            }
    const auto q = [&](int i) {
        // Rounds each channel to the nearest step: 128 gives (31 * 128 + 127) / 255 = 16 for red
        // and blue and 32 for green, packed as 0x8410.
        return (31 * p[4 * i] + 127) / 255 << 11 | (63 * p[4 * i + 1] + 127) / 255 << 5 | (31 * p[4 * i + 2] + 127) / 255;
    };
    const int c0 = std::max(q(ea), q(eb));
    const int c1 = std::min(q(ea), q(eb));
    const auto expand = [](int v) {
        const int r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        return std::array<int, 3>{r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
    };
    // Pixels are matched against the colours a decoder will rebuild from the packed endpoints, not
    // against the original endpoint pixels.
    std::array<int, 3> pal[4] = {expand(c0), expand(c1), {}, {}};
    for (int c = 0; c < 3; ++c) {
        pal[2][c] = (2 * pal[0][c] + pal[1][c]) / 3;
        pal[3][c] = (pal[0][c] + 2 * pal[1][c]) / 3;
    }
    std::uint32_t colour_bits = 0;
    for (int i = 0; i < 16; ++i) {
        // The start value exceeds the largest squared distance, 3 * 255 * 255 = 195075, so entry 0
        // is taken first and a later entry must be strictly closer.
        int best_k = 0, best_d = 1 << 30;
        for (int k = 0; k < 4; ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += (p[4 * i + c] - pal[k][c]) * (p[4 * i + c] - pal[k][c]);
            if (d < best_d) {
                best_d = d;
                best_k = k;
            }
        }
        colour_bits |= static_cast<std::uint32_t>(best_k) << (2 * i);
    }
    // The two start at opposite extremes so that the first pixel replaces both. The maximum goes
    // first, which selects the eight-level mode whenever the alphas differ.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max<int>(a0, p[4 * i + 3]);
        a1 = std::min<int>(a1, p[4 * i + 3]);
    }
    int levels[8] = {a0, a1};
    // Adding 6 rounds up: for 255 and 0 the last level is (255 + 6) / 7 = 37. When both ends are
    // equal all levels equal them too, and each index is 0.
    for (int k = 2; k < 8; ++k) levels[k] = ((8 - k) * a0 + (k - 1) * a1 + 6) / 7;
    std::uint64_t alpha_bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best_k = 0, best_d = 1 << 30;
        for (int k = 0; k < 8; ++k)
            if (std::abs(p[4 * i + 3] - levels[k]) < best_d) {
                best_d = std::abs(p[4 * i + 3] - levels[k]);
                best_k = k;
            }
        // Shifts reach 45, so the index must be 64 bits wide before it is moved.
        alpha_bits |= static_cast<std::uint64_t>(best_k) << (3 * i);
    }
    // Block layout: two alpha endpoints, six bytes of alpha indices, two 16-bit colours and four
    // bytes of colour indices, each low byte first. The casts keep just the low eight bits.
    Bc3Block out{};
    out[0] = static_cast<std::uint8_t>(a0);
    out[1] = static_cast<std::uint8_t>(a1);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(alpha_bits >> (8 * i));
    out[8] = static_cast<std::uint8_t>(c0);
    out[9] = static_cast<std::uint8_t>(c0 >> 8);
    out[10] = static_cast<std::uint8_t>(c1);
    out[11] = static_cast<std::uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(colour_bits >> (8 * i));
    return out;
}

} // namespace

TEST(Bc3Block, SameBytesAsThePlainRules) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        // Mostly few distinct values per block, so that equal distances and
        // equal pixels are frequent; also the full range, uniform blocks and
        // blocks uniform but for one channel of one pixel.
        const int mode = round % 8;
        const int kinds = mode == 0 ? 256 : 2 + static_cast<int>(random() % 4);
        // One pool of five values per channel. Modes 4 to 7 draw from the first two to five of
        // them, so the index stays within the pool.
        std::uint8_t values[4][5];
        for (auto& channel : values)
            for (auto& v : channel) v = static_cast<std::uint8_t>(random());
        BlockPixels block;
        for (std::size_t i = 0; i < 64; ++i) {
            if (mode == 0) block[i] = static_cast<std::uint8_t>(random());
            else if (mode <= 2) block[i] = values[i % 4][0];
            else if (mode == 3) block[i] = i % 4 == 3 ? static_cast<std::uint8_t>(random()) : values[i % 4][0];
            else block[i] = values[i % 4][random() % kinds];
        }
        // The mask lies between 1 and 255 and is never 0, so the chosen byte really changes.
        if (mode == 2) block[random() % 64] ^= static_cast<std::uint8_t>(1 + random() % 255);
        ASSERT_EQ(encode_bc3_block(block), plain_bc3(block)) << "round " << round;
    }
}
