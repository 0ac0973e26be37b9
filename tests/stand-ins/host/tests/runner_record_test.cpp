// The listener of palvohook-run --record-wav: finding a station in an offer,
// keeping what it heard in clock order, and the WAV file it writes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_record.h"

namespace {

using namespace palvohook;

// Appends the low `bytes` bytes of the value, lowest first, whatever the byte order of the
// machine. Higher bytes are dropped without notice: 3 in four bytes gives 03 00 00 00, but 256 in
// one byte gives 00, so a name passed to `offer` may have at most 255 bytes.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t le_at(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    // The byte goes through unsigned char first: where char is signed, 0xFF would otherwise widen
    // to all ones and spoil the higher bytes.
    for (int i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// Builds a header of 16 bytes (magic 4, number 8, count 4), then one record per station. The count
// is an argument of its own, so a test can promise more records than it writes.
std::string offer(const std::vector<OfferedStation>& stations, std::uint32_t count) {
    std::string out = "PAR2";
    put_le(out, 123456789, 8);
    put_le(out, count, 4);
    for (const OfferedStation& station : stations) {
        put_le(out, station.id, 4);
        out += std::string(48, '\x7f'); // logo, song list, seed, timeline
        // The name's length is one byte and the only guide to the next record: a record takes 53
        // bytes plus the name, so "Rock" takes 57. A reader has to walk past each earlier name to
        // reach a later station.
        put_le(out, station.name.size(), 1);
        out += station.name;
    }
    return out;
}

TEST(RunnerRecord, FindsTheStationOfTheOfferPastNamesOfAnyLength) {
    // 255 is the longest name that the length byte can tell; read as a signed char it would be -1,
    // and the third station would not be found.
    const std::vector<OfferedStation> stations = {
        {0x11111111, "Rock"}, {0x22222222, std::string(255, 'n')}, {0x33333333, "Jazz Lounge"}};
    const std::string full = offer(stations, 3);
    for (std::uint32_t i = 0; i < stations.size(); ++i) {
        const auto found = offered_station(full, i);
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->id, stations[i].id);
        EXPECT_EQ(found->name, stations[i].name);
    }
    EXPECT_FALSE(offered_station(full, 3).has_value());
    // The plug-in's offer with sharing off, or before it has stations.
    EXPECT_FALSE(offered_station(offer({}, 0), 0).has_value());
}

TEST(RunnerRecord, RefusesOffersThatAreNotWhole) {
    const std::string full = offer({{1, "Rock"}, {2, "Jazz"}}, 2);
    const std::string wrong_magic = "PAR1" + full.substr(4);
    EXPECT_FALSE(offered_station(wrong_magic, 0).has_value());
    // 15 bytes is one short of the header, so not even the count is whole.
    EXPECT_FALSE(offered_station(full.substr(0, 15), 0).has_value());
    // A count that promises more records than there are.
    EXPECT_FALSE(offered_station(offer({{1, "Rock"}}, 2), 1).has_value());
    // The second record's name cut short; the first is still there.
    const std::string cut = full.substr(0, full.size() - 1);
    // The cut takes only the "z" of "Jazz". A damaged later record must not hide one that lies
    // whole before it.
    EXPECT_TRUE(offered_station(cut, 0).has_value());
    EXPECT_FALSE(offered_station(cut, 1).has_value());
}

// One call of add_heard: the clock position of its first stereo frame and how many frames it
// brings.
struct Read {
    std::uint64_t first;
    std::uint64_t frames;
};

// `missing` counts the frames skipped on the clock, `frames_kept` those stored, silence included;
// the two part ways once a skip is too long to fill.
struct HeardCase {
    const char* what;
    std::vector<Read> reads;
    std::uint64_t first_frame;
    std::uint64_t breaks;
    std::uint64_t missing;
    std::uint64_t frames_kept;
};

TEST(RunnerRecord, KeepsWhatWasHeardInClockOrderAndCountsBreaks) {
    // After {1000, 10} the next frame due is 1010. A read at 1030 is one break with 20 missing,
    // and 10 + 20 + 10 = 40 frames are kept. A read at 1005 is a break with nothing missing, and
    // its overlap is kept too. In the last case all MAX_FILLED_FRAMES + 7 frames count as missing,
    // but only MAX_FILLED_FRAMES of silence go between the two single frames; its positions also
    // need more than 32 bits.
    const std::vector<HeardCase> cases = {
        {"reads that go on one after the other", {{1000, 10}, {1010, 5}, {1015, 20}}, 1000, 0, 0, 35},
        {"empty reads before the first audio", {{0, 0}, {900, 0}, {1000, 10}, {1010, 4}}, 1000, 0, 0, 14},
        {"a read that skips ahead", {{1000, 10}, {1030, 10}}, 1000, 1, 20, 40},
        {"a read that goes back", {{1000, 10}, {1005, 10}}, 1000, 1, 0, 20},
        {"a skip longer than is filled", {{0x100000000, 1}, {0x100000001 + MAX_FILLED_FRAMES + 7, 1}},
         0x100000000, 1, MAX_FILLED_FRAMES + 7, MAX_FILLED_FRAMES + 2},
    };
    for (const HeardCase& c : cases) {
        StationListener listener;
        std::int16_t value = 1;
        for (const Read& read : c.reads) {
            // A frame is a left and a right sample, hence twice the frames. An empty read gives an
            // empty vector, whose data() need not point at anything.
            const std::vector<std::int16_t> samples(2 * read.frames, value++);
            add_heard(listener, read.first, samples.data(), read.frames);
        }
        EXPECT_EQ(listener.first_frame, c.first_frame) << c.what;
        EXPECT_EQ(listener.breaks, c.breaks) << c.what;
        EXPECT_EQ(listener.missing_frames, c.missing) << c.what;
        EXPECT_EQ(listener.samples.size(), 2 * c.frames_kept) << c.what;
    }
}

TEST(RunnerRecord, SkippedFramesBecomeSilenceInTheirPlace) {
    StationListener listener;
    const std::vector<std::int16_t> first = {100, -100, 101, -101};
    const std::vector<std::int16_t> later = {200, -200};
    add_heard(listener, 50, first.data(), 2);
    // The first read covers frames 50 and 51, so 52 is due. Starting at 55 leaves out 52, 53 and
    // 54: three frames, or six zero samples.
    add_heard(listener, 55, later.data(), 1);
    const std::vector<std::int16_t> expected = {100, -100, 101, -101, 0, 0, 0, 0, 0, 0, 200, -200};
    EXPECT_EQ(listener.samples, expected);
    EXPECT_EQ(listener.next_frame, 56u);
}

TEST(RunnerRecord, WritesA48kHzStereoPcmWave) {
    const std::vector<std::int16_t> samples = {1, -1, 0x1234, -32768, 32767, 0};
    const std::string wav = wav_file_bytes(samples);
    ASSERT_EQ(wav.size(), 44u + 12u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(le_at(wav, 4, 4), 36u + 12u);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le_at(wav, 16, 4), 16u);     // format chunk size
    EXPECT_EQ(le_at(wav, 20, 2), 1u);      // PCM
    EXPECT_EQ(le_at(wav, 22, 2), 2u);      // channels
    EXPECT_EQ(le_at(wav, 24, 4), 48000u);  // frames per second
    EXPECT_EQ(le_at(wav, 28, 4), 192000u); // bytes per second
    EXPECT_EQ(le_at(wav, 32, 2), 4u);      // bytes per frame
    EXPECT_EQ(le_at(wav, 34, 2), 16u);     // bits per sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le_at(wav, 40, 4), 12u);
    // The cast back to 16 bits restores the sign: -32768 is stored as 00 80, read as 0x8000 and
    // compared as -32768 again.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(le_at(wav, 44 + 2 * i, 2)), samples[i]) << i;
}

} // namespace
