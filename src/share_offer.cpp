/*
 * Writes the local stations as a compact byte offer and reads a peer's offer back into records. On
 * the way out, build_offer takes a snapshot of the stations, make_offer_record copies each one's
 * state under its lock, and write_offer adds the header with the sender's clock. On the way in,
 * parse_offer derives the difference between the two clocks and read_offer_record shifts each
 * timeline by it. The field order in put_record and read_offer_record must stay the same. One bad
 * record refuses the whole offer, so callers never get a partial list.
 */
#include "share_offer.h"

#include <algorithm>
#include <memory>

#include "clean_name.h"
#include "clock.h"
#include "config.h"
#include "hash.h"
#include "station.h"
#include "utf8_lossy.h"

namespace {

// Shifts put the low byte first on any machine: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The fields before the name take 4 + 6 * 8 = 52 bytes, which is OFFER_RECORD_FIXED_BYTES; a new
// field has to change both. The signed offsets travel as their two's complement bits.
void put_record(std::string& out, const OfferRecord& record) {
    put_u32(out, record.id);
    put_u64(out, record.logo);
    put_u64(out, record.part);
    put_u64(out, record.seed);
    put_u64(out, static_cast<std::uint64_t>(record.offset));
    put_u64(out, static_cast<std::uint64_t>(record.offset_before));
    put_u64(out, record.switch_at);
    // The cut to 255 bytes is what lets the length fit in its single byte.
    const std::string_view name = cut_on_boundary(record.name, MAX_OFFER_NAME_BYTES);
    out += static_cast<char>(name.size());
    out += name;
}

std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    // Runs from the last byte to the first, so the first ends up lowest. Without the unsigned
    // cast, a byte of 0x80 or more could be sign-extended and spoil the higher bits.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// switch + c within 0..2^64-1.
std::optional<std::uint64_t> add_signed(std::uint64_t frame, std::int64_t c) {
    if (c >= 0) {
        const auto add = static_cast<std::uint64_t>(c);
        // Tested before the addition, because an unsigned sum would wrap silently.
        if (frame > UINT64_MAX - add) return std::nullopt;
        return frame + add;
    }
    // The size of a negative c, found in unsigned arithmetic: -5 gives 5, and the lowest 64-bit
    // value works too, where -c would overflow.
    const std::uint64_t sub = 0 - static_cast<std::uint64_t>(c);
    if (frame < sub) return std::nullopt;
    return frame - sub;
}

std::optional<std::int64_t> subtract(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
    return out;
}

} // namespace

std::optional<std::uint8_t> OfferCursor::u8() {
    const auto b = bytes(1);
    if (!b) return std::nullopt;
    return static_cast<std::uint8_t>((*b)[0]);
}

std::optional<std::uint32_t> OfferCursor::u32() {
    const auto b = bytes(4);
    if (!b) return std::nullopt;
    return static_cast<std::uint32_t>(little_endian(*b));
}

std::optional<std::uint64_t> OfferCursor::u64() {
    const auto b = bytes(8);
    if (!b) return std::nullopt;
    return little_endian(*b);
}

// The other readers all go through here. A request for more than is left consumes nothing, and the
// view returned points into the caller's buffer, so it lives no longer than that.
std::optional<std::string_view> OfferCursor::bytes(std::size_t count) {
    if (rest.size() < count) return std::nullopt;
    const std::string_view taken = rest.substr(0, count);
    rest.remove_prefix(count);
    return taken;
}

std::string_view cut_on_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out; if it continues a character, that character would be
    // split. With a limit of 3, "abé" (4 bytes) steps back from 3 to 2 and gives "ab".
    std::size_t end = limit;
    // Back off continuation bytes (at most three in valid UTF-8).
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::optional<OfferRecord> make_offer_record(Station& station) {
    OfferRecord record;
    SongListPart part;
    {
        // One lock over all the copies keeps the offsets, switch frame and song list of the same
        // moment together.
        std::lock_guard guard(station.lock);
        const StationState& state = station.state;
        if (state.songs->empty() || !state.logo) return std::nullopt;
        record.name = state.name;
        record.logo = *state.logo;
        record.seed = state.seed;
        record.offset = state.timetable.timeline.offset;
        record.offset_before = state.timetable.timeline.offset_before;
        record.switch_at = state.timetable.timeline.switch_at;
        record.id = station.id;
        part = state.song_list_part;
    }
    // The part is immutable: hashing it needs no lock, and the audio threads
    // that take this station's mutex do not wait for it.
    record.part = hash64(*part);
    return record;
}

std::vector<OfferRecord> offer_records(const StationList& stations) {
    std::vector<OfferRecord> records;
    for (const StationRef& station : stations) {
        // Counts records, not stations: those without songs or a logo use up no place.
        if (records.size() == MAX_OFFER_RECORDS) break; // a peer refuses more
        if (auto record = make_offer_record(*station)) records.push_back(std::move(*record));
    }
    return records;
}

std::string write_offer(const std::vector<OfferRecord>& records, std::uint64_t now) {
    std::string out;
    out.reserve(OFFER_HEADER_BYTES + records.size() * (OFFER_RECORD_FIXED_BYTES + 1 + MAX_OFFER_NAME_BYTES));
    out += OFFER_MAGIC;
    put_u64(out, now);
    // The same limit as in the loop below, since the reader expects exactly as many records as the
    // count says.
    put_u32(out, static_cast<std::uint32_t>(std::min<std::size_t>(records.size(), MAX_OFFER_RECORDS)));
    for (std::size_t i = 0; i < records.size() && i < MAX_OFFER_RECORDS; ++i) put_record(out, records[i]);
    return out;
}

std::string build_offer() {
    const bool share = current_settings()->share;
    const std::vector<OfferRecord> records = offer_records(share ? snapshot_local_stations() : StationList{});
    // The clock is read after the records are gathered, so the time spent on hashing does not show
    // up as a difference between the clocks. With sharing off, the offer is the 16-byte header
    // alone.
    return write_offer(records, SampleClock::now());
}

std::optional<std::string> read_short_string(OfferCursor& cursor) {
    const auto length = cursor.u8();
    if (!length) return std::nullopt;
    const auto bytes = cursor.bytes(*length);
    if (!bytes) return std::nullopt;
    return utf8_lossy(*bytes);
}

std::optional<OfferRecord> read_offer_record(OfferCursor& cursor, std::int64_t c) {
    // With the 52 fixed bytes known to be there, the reads below cannot come back empty and are
    // dereferenced unchecked.
    if (cursor.rest.size() < OFFER_RECORD_FIXED_BYTES) return std::nullopt;
    OfferRecord record;
    record.id = *cursor.u32();
    record.logo = *cursor.u64();
    record.part = *cursor.u64();
    record.seed = *cursor.u64();
    const auto offset = static_cast<std::int64_t>(*cursor.u64());
    const auto offset_before = static_cast<std::int64_t>(*cursor.u64());
    const std::uint64_t switch_at = *cursor.u64();
    // The switch frame moves with the clock and the offsets move against it, so frame plus offset
    // keeps its sum. With c = 500, frame 1000 and offset 200 become 1500 and -300: 1200 both
    // times.
    const auto new_offset = subtract(offset, c);
    const auto new_before = subtract(offset_before, c);
    const auto new_switch = add_signed(switch_at, c);
    // A shift that leaves the number range refuses the record instead of wrapping to a wrong time.
    if (!new_offset || !new_before || !new_switch) return std::nullopt;
    record.offset = *new_offset;
    record.offset_before = *new_before;
    record.switch_at = *new_switch;
    auto name = read_short_string(cursor);
    if (!name) return std::nullopt;
    record.name = clean_name(*name);
    // Tested after cleaning, which can leave nothing of a name that had bytes.
    if (record.name.empty()) return std::nullopt;
    return record;
}

std::optional<std::vector<OfferRecord>> parse_offer(std::string_view bytes, std::uint64_t now) {
    if (bytes.size() < 4 || bytes.substr(0, 4) != OFFER_MAGIC) return std::nullopt;
    // Magic and clock take 12 bytes, so the clock read below has its value.
    if (bytes.size() < 12) return std::nullopt;
    OfferCursor cursor{bytes.substr(4)};
    // The unsigned difference wraps and the cast makes it signed again: now 100 and a sender's
    // clock of 400 give c = -300.
    const std::uint64_t sender_clock = *cursor.u64();
    // The clocks' difference, the offer's time on its way included.
    const auto c = static_cast<std::int64_t>(now - sender_clock);
    const auto count = cursor.u32();
    // Checked before the reserve, so a peer's count cannot ask for more than 100 records' memory.
    if (!count || *count > MAX_OFFER_RECORDS) return std::nullopt;
    std::vector<OfferRecord> records;
    records.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto record = read_offer_record(cursor, c);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records; // bytes after the last record do not matter
}
