#pragma once
// The plug-in's two hashes.
#include <cstdint>
#include <string>
#include <string_view>

// MurmurHash3 x64 128 with seed 0; the first 64-bit word.
std::uint64_t hash64(std::string_view bytes);
// Both 64-bit words of MurmurHash3 x64 128 with the given seed.
struct Hash128 {
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
};
Hash128 murmur3_x64_128(std::string_view bytes, std::uint32_t seed);
// Jenkins one-at-a-time with ASCII A-Z lower-cased.
std::uint32_t label_hash(std::string_view bytes);
// "{:016x}"
std::string hex16(std::uint64_t value);
