#pragma once
// One record of a station offer, parsed or built.
#include <cstdint>
#include <string>

struct OfferRecord {
    std::string name;
    std::uint64_t logo = 0;
    std::uint64_t part = 0; // hash64 of the station's song-list part
    std::uint64_t seed = 0;
    std::int64_t offset = 0;
    std::int64_t offset_before = 0;
    std::uint64_t switch_at = 0;
    std::uint32_t id = 0;
};
