// The BC3 (DXT5) block encoder of the texture files. Exhaustive and exact:
// the endpoints are the two most distant colours of the block, so equal
// pixels always give equal blocks, on every build.
//
// The work runs on four-lane float vectors: every squared distance here is
// an integer below 2^24 and so exact in float, and the compiler's vector code
// keeps the encoder a small part of a texture file's cost next to zlib.
#include <cstring>

#include "texture_file.h"

namespace {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

F4 splat(float v) {
    return F4{v, v, v, v};
}

F4 min4(F4 a, F4 b) {
    return a < b ? a : b;
}

F4 max4(F4 a, F4 b) {
    return a > b ? a : b;
}

struct Rgb {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
};

std::uint16_t rgb565(const Rgb& c) {
    const auto r5 = static_cast<std::uint16_t>((31 * c.r + 127) / 255);
    const auto g6 = static_cast<std::uint16_t>((63 * c.g + 127) / 255);
    const auto b5 = static_cast<std::uint16_t>((31 * c.b + 127) / 255);
    return static_cast<std::uint16_t>(r5 << 11 | g6 << 5 | b5);
}

Rgb expand565(std::uint16_t v) {
    const std::int32_t r5 = v >> 11;
    const std::int32_t g6 = (v >> 5) & 63;
    const std::int32_t b5 = v & 31;
    return {r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
}

// One channel of the 16 pixels, four to a vector.
struct Channel {
    F4 v[4];
};

} // namespace

Bc3Block encode_bc3_block(const BlockPixels& pixels) {
    // One pixel value throughout (transparent or flat areas, common in
    // logos): both endpoints are that pixel and every index is 0.
    // (Each byte equal to the one four places on: every pixel equals p0.)
    if (std::memcmp(pixels.data(), pixels.data() + 4, 60) == 0) {
        const std::uint16_t colour = rgb565(Rgb{pixels[0], pixels[1], pixels[2]});
        Bc3Block block{};
        block[0] = pixels[3];
        block[1] = pixels[3];
        block[8] = block[10] = static_cast<std::uint8_t>(colour);
        block[9] = block[11] = static_cast<std::uint8_t>(colour >> 8);
        return block;
    }

    // Four pixels to a vector, split into their channels (R in the low byte
    // of each little-endian 32-bit word).
    Channel lanes[4];
    for (std::size_t q = 0; q < 4; ++q) {
        I4 four;
        std::memcpy(&four, &pixels[16 * q], sizeof four);
        for (std::size_t c = 0; c < 4; ++c)
            lanes[c].v[q] = __builtin_convertvector((four >> static_cast<std::int32_t>(8 * c)) & 0xFF, F4);
    }
    const Channel& R = lanes[0];
    const Channel& G = lanes[1];
    const Channel& B = lanes[2];
    const Channel& A = lanes[3];

    // Colour endpoints: the most distant pair (a, b), a < b; on equal
    // distances the earliest in that order. All colours equal: (p0, p0).
    // Only the vectors that hold some b > a: distances are symmetric, so the
    // lanes with b <= a in them are true pair distances too.
    F4 distances[16][4];
    F4 far = splat(0.0f);
    for (std::size_t i = 0; i < 16; ++i) {
        const F4 ri = splat(R.v[i / 4][i % 4]);
        const F4 gi = splat(G.v[i / 4][i % 4]);
        const F4 bi = splat(B.v[i / 4][i % 4]);
        for (std::size_t q = i / 4; q < 4; ++q) {
            const F4 dr = ri - R.v[q];
            const F4 dg = gi - G.v[q];
            const F4 db = bi - B.v[q];
            distances[i][q] = dr * dr + dg * dg + db * db;
            far = max4(far, distances[i][q]);
        }
    }
    float farthest = 0.0f;
    for (std::size_t l = 0; l < 4; ++l) farthest = far[l] > farthest ? far[l] : farthest;
    // The winner lies in the first row a holding the farthest distance: a
    // lane b < a of that row would repeat the pair (b, a) of an earlier row.
    std::size_t end_a = 0;
    std::size_t end_b = 0;
    if (farthest > 0.0f) {
        const F4 target = splat(farthest);
        for (std::size_t a = 0; a < 15; ++a) {
            I4 hit = distances[a][3] == target;
            for (std::size_t q = a / 4; q < 3; ++q) hit |= distances[a][q] == target;
            std::uint64_t words[2];
            std::memcpy(words, &hit, sizeof words);
            if ((words[0] | words[1]) == 0) continue;
            end_a = a;
            for (end_b = a + 1; end_b < 15 && distances[a][end_b / 4][end_b % 4] != farthest; ++end_b) {
            }
            break;
        }
    }
    const auto rgb_of = [&](std::size_t i) {
        return Rgb{pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]};
    };
    const std::uint16_t qa = rgb565(rgb_of(end_a));
    const std::uint16_t qb = rgb565(rgb_of(end_b));
    const std::uint16_t colour0 = qa > qb ? qa : qb;
    const std::uint16_t colour1 = qa > qb ? qb : qa;
    const Rgb c0 = expand565(colour0);
    const Rgb c1 = expand565(colour1);
    const Rgb palette[4] = {
        c0,
        c1,
        {(2 * c0.r + c1.r) / 3, (2 * c0.g + c1.g) / 3, (2 * c0.b + c1.b) / 3},
        {(c0.r + 2 * c1.r) / 3, (c0.g + 2 * c1.g) / 3, (c0.b + 2 * c1.b) / 3},
    };

    // Nearest palette entry, the smaller index on equal distances: the least
    // of distance * 4 + index. Equal endpoints make four equal entries: 0.
    F4 colour_key[4] = {};
    if (colour0 != colour1) {
        for (F4& key : colour_key) key = splat(1e30f);
        for (std::size_t k = 0; k < 4; ++k) {
            const F4 pr = splat(static_cast<float>(palette[k].r));
            const F4 pg = splat(static_cast<float>(palette[k].g));
            const F4 pb = splat(static_cast<float>(palette[k].b));
            for (std::size_t q = 0; q < 4; ++q) {
                const F4 dr = R.v[q] - pr;
                const F4 dg = G.v[q] - pg;
                const F4 db = B.v[q] - pb;
                colour_key[q] = min4(colour_key[q], (dr * dr + dg * dg + db * db) * 4.0f + static_cast<float>(k));
            }
        }
    }

    // Alpha endpoints and the eight levels, the interpolated ones rounded up.
    F4 high = A.v[0];
    F4 low = A.v[0];
    for (std::size_t q = 1; q < 4; ++q) {
        high = max4(high, A.v[q]);
        low = min4(low, A.v[q]);
    }
    std::int32_t a0 = 0;
    std::int32_t a1 = 255;
    for (std::size_t l = 0; l < 4; ++l) {
        a0 = static_cast<std::int32_t>(high[l]) > a0 ? static_cast<std::int32_t>(high[l]) : a0;
        a1 = static_cast<std::int32_t>(low[l]) < a1 ? static_cast<std::int32_t>(low[l]) : a1;
    }
    std::int32_t levels[8] = {a0, a1};
    for (std::int32_t k = 2; k < 8; ++k) levels[k] = ((8 - k) * a0 + (k - 1) * a1 + 6) / 7;
    // Nearest level, the smaller index on equal distances (compared squared);
    // one alpha throughout gives eight equal levels: 0.
    F4 alpha_key[4] = {};
    if (a0 != a1) {
        for (F4& key : alpha_key) key = splat(1e30f);
        for (std::size_t k = 0; k < 8; ++k) {
            const F4 level = splat(static_cast<float>(levels[k]));
            for (std::size_t q = 0; q < 4; ++q) {
                const F4 d = A.v[q] - level;
                alpha_key[q] = min4(alpha_key[q], d * d * 8.0f + static_cast<float>(k));
            }
        }
    }

    std::int32_t colour_index[16];
    std::int32_t alpha_index[16];
    for (std::size_t q = 0; q < 4; ++q) {
        const I4 c = __builtin_convertvector(colour_key[q], I4) & 3;
        const I4 a = __builtin_convertvector(alpha_key[q], I4) & 7;
        std::memcpy(&colour_index[4 * q], &c, sizeof c);
        std::memcpy(&alpha_index[4 * q], &a, sizeof a);
    }
    std::uint32_t colour_bits = 0;
    std::uint64_t alpha_bits = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        colour_bits |= static_cast<std::uint32_t>(colour_index[i]) << (2 * i);
        alpha_bits |= static_cast<std::uint64_t>(alpha_index[i]) << (3 * i);
    }

    Bc3Block block{};
    block[0] = static_cast<std::uint8_t>(a0);
    block[1] = static_cast<std::uint8_t>(a1);
    for (std::size_t i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(alpha_bits >> (8 * i));
    block[8] = static_cast<std::uint8_t>(colour0);
    block[9] = static_cast<std::uint8_t>(colour0 >> 8);
    block[10] = static_cast<std::uint8_t>(colour1);
    block[11] = static_cast<std::uint8_t>(colour1 >> 8);
    for (std::size_t i = 0; i < 4; ++i) block[12 + i] = static_cast<std::uint8_t>(colour_bits >> (8 * i));
    return block;
}
