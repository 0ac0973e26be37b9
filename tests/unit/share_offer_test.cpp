/*
 * Checks the binary offer in both directions: parse_offer on bytes built by hand, then build_offer
 * and write_offer on stations and records. An offer is a 16-byte header followed by records of
 * variable length, and parsing either yields all records or refuses the whole offer. The parser
 * also moves each timeline from the sender's clock to the receiver's. The building tests read
 * their result back with the parser or at fixed byte positions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hash.h"
#include "share_offer.h"
#include "share_test_support.h"
#include "station.h"

namespace {

using namespace share_test;

// The UTF-8 form of U+FFFD, the replacement character expected where bytes cannot be decoded.
const std::string R = "\xEF\xBF\xBD";

// Four bytes of magic, eight of clock and four of count. The count is written as given, so a test
// can make it disagree with the records that follow.
std::string header(std::uint64_t clock, std::uint32_t count, std::string magic = "PAR2") {
    std::string out = magic;
    put_u64(out, clock);
    put_u32(out, count);
    return out;
}

// The fixed part is 4 + 6 * 8 = 52 bytes, then one length byte, then the name. The length byte
// limits names to 255 bytes; 256 would be written as 0.
std::string raw_record(std::uint32_t id, std::int64_t offset, std::int64_t before, std::uint64_t switch_at,
                       const std::string& name) {
    std::string out;
    put_u32(out, id);
    put_u64(out, 0x1111);
    put_u64(out, 0x2222);
    put_u64(out, 0x3333);
    put_u64(out, static_cast<std::uint64_t>(offset));
    put_u64(out, static_cast<std::uint64_t>(before));
    put_u64(out, switch_at);
    out += static_cast<char>(name.size());
    out += name;
    return out;
}

TEST(OfferParse, HeaderAndRecordBounds) {
    const std::string one = raw_record(1, 0, 0, 0, "Jazz");
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::size_t> records;
    };
    // The cuts sit on each side of a field's end: 51 bytes lose the last byte of the fixed part,
    // 52 keep it whole but lack the name length, and one byte less than the full record shortens
    // the name.
    const Case cases[] = {
        {"nothing", "", std::nullopt},
        {"3 bytes", "PAR", std::nullopt},
        {"wrong magic", header(0, 0, "PAR1"), std::nullopt},
        {"11 bytes", header(0, 0).substr(0, 11), std::nullopt},
        {"15 bytes", header(0, 0).substr(0, 15), std::nullopt},
        {"16 bytes, no records", header(0, 0), 0},
        {"count 101", header(0, 101) + one, std::nullopt},
        {"count 2, one record", header(0, 2) + one, std::nullopt},
        {"record cut in its fixed part", header(0, 1) + one.substr(0, 51), std::nullopt},
        {"no name length byte", header(0, 1) + one.substr(0, 52), std::nullopt},
        {"name cut short", header(0, 1) + one.substr(0, one.size() - 1), std::nullopt},
        {"one record", header(0, 1) + one, 1},
        {"extra bytes ignored", header(0, 1) + one + "garbage", 1},
        {"an id twice", header(0, 2) + one + one, 2},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_offer(c.bytes, 1000);
        // Asserted, since the size check below reads both optionals and needs them to agree.
        ASSERT_EQ(parsed.has_value(), c.records.has_value()) << c.what;
        if (parsed) {
            EXPECT_EQ(parsed->size(), *c.records) << c.what;
        }
    }
    std::string hundred = header(0, 100);
    for (int i = 0; i < 100; ++i) hundred += raw_record(static_cast<std::uint32_t>(i), 0, 0, 0, std::string(255, 'n'));
    // 16 + 100 * (53 + 255) = 30816, the largest offer within the limit of 100 records.
    EXPECT_EQ(hundred.size(), 30816u);
    ASSERT_TRUE(parse_offer(hundred, 0));
    EXPECT_EQ(parse_offer(hundred, 0)->size(), 100u);
}

// With c = now - sender clock, both offsets become offset - c and the switch frame becomes
// switch_at + c. A clock value plus its offset thus gives the same sum on either side. A result
// that does not fit its type refuses the offer.
TEST(OfferParse, TimelineMovesOntoTheReceiversClock) {
    struct Case {
        const char* what;
        std::uint64_t sender_clock;
        std::uint64_t now;
        std::int64_t offset, before;
        std::uint64_t switch_at;
        std::optional<Timeline> translated;
    };
    // For c = 1000, offset 5000 becomes 4000 and switch frame 2000000 becomes 2001000. For c =
    // -1000, switch frame 1000 lands exactly on 0 and is kept, while 999 would fall below it. In
    // the wrapping case 4 - (2^64 - 1) is 5 modulo 2^64, so offset 0 becomes -5 and switch frame
    // 10 becomes 15.
    const Case cases[] = {
        {"c = 1000", 50000, 51000, 5000, 7000, 2000000, Timeline{4000, 6000, 2001000}},
        {"c = 0", 7, 7, -5, 5, 9, Timeline{-5, 5, 9}},
        {"c = -1000", 51000, 50000, 5000, 7000, 2000000, Timeline{6000, 8000, 1999000}},
        {"switch frame exactly -c", 2000, 1000, 0, 0, 1000, Timeline{1000, 1000, 0}},
        {"switch frame below -c", 2000, 1000, 0, 0, 999, std::nullopt},
        {"switch frame beyond 2^64 - 1", 0, 1, 0, 0, UINT64_MAX, std::nullopt},
        {"offset below the signed range", 0, 1, INT64_MIN, 0, 0, std::nullopt},
        {"offset before below the signed range", 0, 1, 0, INT64_MIN, 0, std::nullopt},
        {"offset above the signed range", 1, 0, INT64_MAX, 0, 5, std::nullopt},
        // The difference is taken modulo 2^64.
        {"wrapping difference", UINT64_MAX, 4, 0, 0, 10, Timeline{-5, -5, 15}},
    };
    for (const Case& c : cases) {
        const auto parsed =
            parse_offer(header(c.sender_clock, 1) + raw_record(9, c.offset, c.before, c.switch_at, "n"), c.now);
        ASSERT_EQ(parsed.has_value(), c.translated.has_value()) << c.what;
        if (!parsed) continue;
        const OfferRecord& r = parsed->front();
        EXPECT_EQ(r.offset, c.translated->offset) << c.what;
        EXPECT_EQ(r.offset_before, c.translated->offset_before) << c.what;
        EXPECT_EQ(r.switch_at, c.translated->switch_at) << c.what;
        EXPECT_EQ(r.id, 9u);
        EXPECT_EQ(r.logo, 0x1111u);
        EXPECT_EQ(r.part, 0x2222u);
        EXPECT_EQ(r.seed, 0x3333u);
    }
}

TEST(OfferParse, NamesAreDecodedAndCleaned) {
    struct Case {
        std::string sent;
        std::optional<std::string> name; // none: the offer is refused
    };
    // Brackets, control characters and outer spaces are dropped, and a name with nothing left is
    // refused. A multi-byte character that breaks off gives one replacement character, not one per
    // byte. Long names are cut to 40 characters.
    const Case cases[] = {
        {"Jazz", "Jazz"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" [\t\x01] ", std::nullopt},
        {"My [Radio]", "My Radio"},
        {"Caf\xE9", "Caf" + R},
        {"\xE2\x82", R},
        {"  Jazz  ", "Jazz"},
        {std::string(255, 'n'), std::string(40, 'n')},
    };
    for (const Case& c : cases) {
        // A good record first: one bad name refuses the whole offer.
        const auto parsed = parse_offer(header(0, 2) + raw_record(1, 0, 0, 0, "ok") + raw_record(2, 0, 0, 0, c.sent), 0);
        ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.sent;
        if (parsed) {
            // Index 1 is the record under test; index 0 is the good one in front of it.
            EXPECT_EQ((*parsed)[1].name, *c.name);
        }
    }
}

// These tests publish stations and so need the ShareTest fixture; the parser tests above work on
// plain bytes alone.
class OfferBuild : public ShareTest {};

// Songs and logo can be left out separately, as an offer needs both. The id doubles as the seed,
// and the three timeline values differ so that swapped fields would show.
StationRef offerable(std::uint32_t id, const std::string& name, std::optional<std::uint64_t> logo, bool songs,
                     std::string part = "part") {
    StationRef station = new_station(id, true, name);
    std::lock_guard guard(station->lock);
    if (songs) set_songs(station->state, {Song{"/m/a.mp3", "a", "b", 48000}}, id, Timeline{-3, 4, 5}, 0);
    station->state.logo = logo;
    station->state.song_list_part = std::make_shared<const std::string>(std::move(part));
    return station;
}

TEST_F(OfferBuild, OffersStationsWithSongsAndLogoInListOrder) {
    publish_local_stations({offerable(1, "One", 0xAB, true, "p1"), offerable(2, "No logo", std::nullopt, true),
                            offerable(3, "No songs", 0xCD, false), offerable(4, "Four", 0xEF, true, "")});
    const std::string offer = build_offer();
    ASSERT_EQ(offer.substr(0, 4), "PAR2");
    // The cursor only views the offer's bytes after the magic, so the string must outlive it.
    OfferCursor cursor{std::string_view(offer).substr(4)};
    const std::uint64_t sender_clock = *cursor.u64();
    EXPECT_EQ(*cursor.u32(), 2u);
    EXPECT_NE(sender_clock, 0u);

    // Parsing with the sender's own clock makes c zero, so the timeline must come back exactly as
    // it was set: -3, 4, 5.
    const auto records = parse_offer(offer, sender_clock);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    const OfferRecord& one = (*records)[0];
    EXPECT_EQ(one.id, 1u);
    EXPECT_EQ(one.name, "One");
    EXPECT_EQ(one.logo, 0xABu);
    EXPECT_EQ(one.part, hash64("p1"));
    EXPECT_EQ(one.seed, 1u);
    EXPECT_EQ(one.offset, -3);
    EXPECT_EQ(one.offset_before, 4);
    EXPECT_EQ(one.switch_at, 5u);
    EXPECT_EQ((*records)[1].id, 4u);
    EXPECT_EQ((*records)[1].part, hash64("")) << "an empty part hashes like any other byte string";
    // Two records of 53 bytes plus the names "One" and "Four".
    EXPECT_EQ(offer.size(), 16u + 2 * 53 + 3 + 4);
}

TEST_F(OfferBuild, SharingOffGivesTheBareHeader) {
    publish_local_stations({offerable(1, "One", 0xAB, true)});
    publish_share(false);
    const std::string offer = build_offer();
    ASSERT_EQ(offer.size(), 16u);
    EXPECT_EQ(offer.substr(0, 4), "PAR2");
    EXPECT_EQ(offer.substr(12), std::string(4, '\0'));
}

TEST_F(OfferBuild, LongNamesAreCutOnACharacterBoundary) {
    const std::string four = "\xF0\x9F\x8E\xB5";
    struct Case {
        std::string name;
        std::size_t sent;
    };
    // The limit is 255 bytes, but a character is never split. After 252 letters the four-byte
    // character would end at byte 256, so it goes entirely; after 251 it ends at byte 255 and
    // stays.
    const Case cases[] = {
        {std::string(300, 'a'), 255},
        {std::string(252, 'a') + four + "tail", 252}, // bytes 253..256 are one character
        {std::string(251, 'a') + four + "tail", 255},
        {std::string(254, 'a') + "\xC3\xA9", 254},
        {std::string(255, 'a'), 255},
    };
    for (const Case& c : cases) {
        const std::string offer = write_offer({record(1, c.name)}, 0);
        // Makes sure that the length byte at offset 68 exists before it is read.
        ASSERT_GT(offer.size(), 16u + 52);
        EXPECT_EQ(static_cast<unsigned char>(offer[16 + 52]), c.sent);
        EXPECT_EQ(offer.substr(16 + 53), c.name.substr(0, c.sent));
    }
}

} // namespace
