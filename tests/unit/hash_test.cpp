#include <gtest/gtest.h>

#include <string>

#include "hash.h"

TEST(Hash64, KnownValues) {
    EXPECT_EQ(hash64(""), 0u);
    EXPECT_EQ(hash64("foo"), 0xe271865701f54561ULL);
}

// SMHasher's verification of MurmurHash3 x64 128: hash the keys {}, {0}, {0,1}, ...
// of lengths 0..255 with seed 256 - length, then hash the concatenated results.
TEST(Hash64, SmhasherVerificationValue) {
    std::string key;
    std::string hashes;
    for (int i = 0; i < 256; ++i) {
        const Hash128 h = murmur3_x64_128(key, static_cast<std::uint32_t>(256 - i));
        for (int b = 0; b < 8; ++b) hashes += static_cast<char>((h.h1 >> (8 * b)) & 0xFF);
        for (int b = 0; b < 8; ++b) hashes += static_cast<char>((h.h2 >> (8 * b)) & 0xFF);
        key += static_cast<char>(i);
    }
    const Hash128 final_hash = murmur3_x64_128(hashes, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(final_hash.h1 & 0xFFFFFFFF), 0x6384BA69u);
}

TEST(Hash64, TailLengthsAllDiffer) {
    // Every tail length 0..15 takes its own branch; a dropped byte would collide.
    std::string text;
    std::uint64_t previous = hash64(text);
    for (int i = 1; i <= 33; ++i) {
        text += static_cast<char>('a' + i % 26);
        const std::uint64_t h = hash64(text);
        EXPECT_NE(h, previous) << i;
        previous = h;
    }
}

TEST(LabelHash, KnownValues) {
    struct Case {
        std::string text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"", 0u},
        {"a", 0xCA2E9442u},
        {"A", 0xCA2E9442u},
        // The lower-cased text; the plain hash of the text as written is 0x519e91f5.
        {"The quick brown fox jumps over the lazy dog", 0x2d1643ceu},
        // Bytes are added as unsigned values.
        {"\xE9", 0x7d4b7a55u},
    };
    for (const Case& c : cases) EXPECT_EQ(label_hash(c.text), c.expected) << c.text;
}

TEST(LabelHash, OnlyAsciiLettersFold) {
    EXPECT_EQ(label_hash("JAZZ radio"), label_hash("jazz RADIO"));
    EXPECT_NE(label_hash("\xC3\x89"), label_hash("\xC3\xA9")); // É and é
    EXPECT_NE(label_hash("@"), label_hash("`"));               // 0x40 and 0x60 are not letters
    EXPECT_NE(label_hash("["), label_hash("{"));
}

TEST(Hex16, LeadingZeros) {
    EXPECT_EQ(hex16(0), "0000000000000000");
    EXPECT_EQ(hex16(0xabULL), "00000000000000ab");
    EXPECT_EQ(hex16(0xFFFFFFFFFFFFFFFFULL), "ffffffffffffffff");
}
