#pragma once
// The station offer: what this player's plug-in tells a co-op peer about its
// own stations, and the reading of the peer's offer onto this player's clock.
//
// Bytes, little-endian: "PAR2", the sender's clock (u64), the record count
// (u32, at most 100), then the records: id u32, logo hash u64, song-list hash
// u64, seed u64, offset i64, offset before i64, switch frame u64, name length
// u8 and the name's UTF-8 bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Station;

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

inline constexpr std::string_view OFFER_MAGIC = "PAR2";
inline constexpr std::size_t OFFER_HEADER_BYTES = 16;
inline constexpr std::size_t OFFER_RECORD_FIXED_BYTES = 52;
inline constexpr std::uint32_t MAX_OFFER_RECORDS = 100;
inline constexpr std::size_t MAX_OFFER_NAME_BYTES = 255;

// Reads little-endian fields from the front of a byte range.
struct OfferCursor {
    std::string_view rest;

    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    std::optional<std::string_view> bytes(std::size_t count);
};

// This player's offer, built afresh: no records while sharing is off.
std::string build_offer();
// The records of the stations that can be offered (songs and a logo), at most 100.
std::vector<OfferRecord> offer_records(const std::vector<std::shared_ptr<Station>>& stations);
// The offer's bytes with the sender clock `now`.
std::string write_offer(const std::vector<OfferRecord>& records, std::uint64_t now);
// None when the station has no songs or no logo. The timeline goes on the sender's clock.
std::optional<OfferRecord> make_offer_record(Station& station);
// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view cut_on_boundary(std::string_view text, std::size_t limit);

// The records of a peer's offer, read at this player's clock frame `now` and
// translated onto it, or none when the offer is refused.
std::optional<std::vector<OfferRecord>> parse_offer(std::string_view bytes, std::uint64_t now);
// One record; `clock_difference` is this player's clock minus the sender's.
std::optional<OfferRecord> read_offer_record(OfferCursor& cursor, std::int64_t clock_difference);
// A length byte n and n bytes, decoded as UTF-8 with U+FFFD for invalid sequences.
std::optional<std::string> read_short_string(OfferCursor& cursor);
