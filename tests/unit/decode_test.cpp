#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "decode.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "song_probe.h"
#include "text.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using music_fixture::Signal;

#define MUSIC_OR_SKIP(name, spec)                                                   \
    const auto name##_file = music_fixture::music_file(spec);                       \
    if (!name##_file) GTEST_SKIP() << music_fixture::unavailable_reason();           \
    const fs::path& name = *name##_file

namespace {

// After a seek in a resampled song the resampler starts without the audio
// before the seek point: its first frames differ from a decode from the start.
constexpr std::size_t RESAMPLER_SETTLE_FRAMES = 100;
// soxr holds back some output that only later input pushes out; at the end of
// a song, at most this much (measured 1006 frames at 44.1 kHz, 878 at 32 kHz).
constexpr std::uint64_t RESAMPLER_HELD_FRAMES = 1010;

struct Decoded {
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> blocks; // frames per block
};

Decoded decode(const fs::path& path, std::uint64_t start = 0) {
    Decoded out;
    auto song = open_song(path, start);
    if (!song) return out;
    while (auto block = next_chunk(*song)) {
        out.blocks.push_back(block->size() / 2);
        out.samples.insert(out.samples.end(), block->begin(), block->end());
    }
    return out;
}

std::uint64_t counted_duration(const fs::path& path) {
    auto song = open_song(path, 0);
    if (!song) return 0;
    return frames_at_sample_rate(count_song_frames(*song), song->source_rate);
}

std::string bytes_of(const fs::path& path) {
    return platform::read_whole_file(path).bytes;
}

class DecodeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("palvo_decode_" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(folder, error);
    }
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = folder / path_from_utf8(name);
        EXPECT_TRUE(platform::write_whole_file(path, bytes));
        return path;
    }
    fs::path folder;
};

const char* name_of(Encoding encoding) {
    switch (encoding) {
    case Encoding::mp3: return "mp3";
    case Encoding::mp3_without_frame_count: return "mp3 without frame count";
    case Encoding::flac: return "flac";
    case Encoding::mp2: return "mp2";
    }
    return "?";
}

} // namespace

// ---- conversions and tags ------------------------------------------------------

TEST(Interleave, ConvertsAndRounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},          {0.5f, 16384},          {1.0f, 32767},         {-1.0f, -32768},
        {2.0f, 32767},      {-2.0f, -32768},        {1.5f / 32768, 2},     {-0.5f / 32768, -1},
        {0.5f / 32768, 1},  {0.49999997f / 32768, 0}, {-1.5f / 32768, -2}, {nan, 0},
        {inf, 32767},       {-inf, -32768},         {32767.5f / 32768, 32767},
    };
    for (const Case& c : cases) {
        const std::vector<float> left = {c.in};
        const std::vector<float> right = {-0.25f};
        const auto out = interleave_to_i16(left, right);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[1], -8192);
    }
    // Only the pairs both lists hold.
    EXPECT_EQ(interleave_to_i16(std::vector<float>{0.5f, 0.5f, 0.5f}, std::vector<float>{0.0f}),
              (std::vector<std::int16_t>{16384, 0}));
}

TEST(Tags, FirstTagWithTheKeyFirstSetFirst) {
    const TagSet id3 = {{TagKey::artist, "Id3 Artist"}, {TagKey::track_title, ""}, {TagKey::track_title, "Later"}};
    const TagSet vorbis = {{TagKey::track_title, "Vorbis Title"}, {TagKey::artist, "Vorbis Artist"}};
    struct Case {
        const char* what;
        std::optional<TagSet> first;
        std::optional<TagSet> second;
        TagKey key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"an empty first title falls to the second set", id3, vorbis, TagKey::track_title, "Vorbis Title"},
        {"the first set wins", id3, vorbis, TagKey::artist, "Id3 Artist"},
        {"a later tag of a set is never looked at", id3, std::nullopt, TagKey::track_title, std::nullopt},
        {"no first set", std::nullopt, vorbis, TagKey::artist, "Vorbis Artist"},
        {"no sets", std::nullopt, std::nullopt, TagKey::track_title, std::nullopt},
        {"empty in both", TagSet{{TagKey::track_title, ""}}, TagSet{{TagKey::track_title, ""}}, TagKey::track_title,
         std::nullopt},
        {"text unchanged, spaces kept", TagSet{{TagKey::track_title, " x "}}, std::nullopt, TagKey::track_title, " x "},
    };
    for (const Case& c : cases) EXPECT_EQ(find_tag_value(c.first, c.second, c.key), c.value) << c.what;

    EXPECT_EQ(vorbis_comment_tag("title=Song").key, TagKey::track_title);
    EXPECT_EQ(vorbis_comment_tag("ArTiSt=Me").value, "Me");
    EXPECT_EQ(vorbis_comment_tag("TITLE=a=b").value, "a=b");
    EXPECT_EQ(vorbis_comment_tag("TITLES=x").key, TagKey::other);
    EXPECT_EQ(vorbis_comment_tag("TITLE=\xC3").value, "\xEF\xBF\xBD");
}

TEST(Id3v2, ReadsTextFramesInOrder) {
    using music_fixture::id3v2_tag;
    const std::string v3 = id3v2_tag({{"TPE1", "Artist"}, {"TALB", "Album"}, {"TIT2", ""}, {"TIT2", "Second"}}, 3);
    const TagSet tags = parse_id3v2(reinterpret_cast<const unsigned char*>(v3.data()), v3.size());
    ASSERT_EQ(tags.size(), 3u); // the album is no title or artist
    EXPECT_EQ(tags[0].key, TagKey::artist);
    EXPECT_EQ(tags[0].value, "Artist");
    EXPECT_EQ(tags[1].value, "");
    EXPECT_EQ(tags[2].value, "Second");

    const std::string v4 = id3v2_tag({{"TIT2", "Caf\xC3\xA9"}}, 4);
    const TagSet utf8 = parse_id3v2(reinterpret_cast<const unsigned char*>(v4.data()), v4.size());
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_EQ(utf8[0].value, "Caf\xC3\xA9");
    EXPECT_EQ(id3v2_tag_length(reinterpret_cast<const unsigned char*>(v4.data())), v4.size());
}

TEST(Id3v2, EncodingsVersionsAndFlags) {
    const auto parse = [](const std::string& tag) {
        return parse_id3v2(reinterpret_cast<const unsigned char*>(tag.data()), tag.size());
    };
    const auto header = [](int version, unsigned char flags, std::size_t size) {
        return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) + '\0' + '\0' +
               static_cast<char>((size >> 7) & 0x7F) + static_cast<char>(size & 0x7F);
    };
    // Version 2.2: three-letter ids, three-byte sizes; Latin-1 text.
    const std::string frame22 = std::string("TT2") + '\0' + '\0' + '\x05' + '\0' + "Caf\xE9";
    const TagSet v22 = parse(header(2, 0, frame22.size()) + frame22);
    ASSERT_EQ(v22.size(), 1u);
    EXPECT_EQ(v22[0].value, "Caf\xC3\xA9");

    // UTF-16 big-endian without a byte order mark, and a terminator before a second text.
    const std::string text16 = std::string("\x02\x00T\x00i\x00\x00\x00X", 9);
    const std::string frame23 = std::string("TIT2") + std::string("\0\0\0", 3) + static_cast<char>(text16.size()) +
                                std::string(2, '\0') + text16;
    const TagSet be = parse(header(3, 0, frame23.size()) + frame23);
    ASSERT_EQ(be.size(), 1u);
    EXPECT_EQ(be[0].value, "Ti");

    // Unsynchronised version 2.3 tag: every 0xFF is followed by a 0x00 in the file.
    const std::string plain = std::string("TPE1") + std::string("\0\0\0", 3) + '\x04' + std::string(2, '\0') +
                              '\0' + "\xFF" + "ab";
    std::string unsynced;
    for (const char c : plain) {
        unsynced += c;
        if (c == '\xFF') unsynced += '\0';
    }
    const TagSet unsync = parse(header(3, 0x80, unsynced.size()) + unsynced);
    ASSERT_EQ(unsync.size(), 1u);
    EXPECT_EQ(unsync[0].value, "\xC3\xBF" "ab");

    // A compressed frame cannot be read and is no tag; a v2.4 footer counts in the length.
    const std::string compressed = std::string("TIT2") + std::string("\0\0\0", 3) + '\x03' + '\0' + '\x08' + "\x03xy";
    EXPECT_TRUE(parse(header(4, 0, compressed.size()) + compressed).empty());
    const std::string with_footer = header(4, 0x10, 0);
    EXPECT_EQ(id3v2_tag_length(reinterpret_cast<const unsigned char*>(with_footer.data())), 20u);
    // Not a tag: a size byte with its high bit set.
    std::string bad = header(3, 0, 0);
    bad[9] = '\x80';
    EXPECT_FALSE(id3v2_tag_length(reinterpret_cast<const unsigned char*>(bad.data())));
}

TEST(MpegHeader, ParsesAndFindsSync) {
    const unsigned char layer3[4] = {0xFF, 0xFB, 0x90, 0x64}; // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
    const auto h = parse_mpeg_header(layer3);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, 1);
    EXPECT_EQ(h->layer, 3);
    EXPECT_EQ(h->bitrate, 128000u);
    EXPECT_EQ(h->sample_rate, 44100u);
    EXPECT_EQ(h->frame_bytes, 417u);
    EXPECT_EQ(h->samples, 1152u);
    const unsigned char layer2[4] = {0xFF, 0xFD, 0x94, 0x00};
    EXPECT_EQ(parse_mpeg_header(layer2)->layer, 2);
    const unsigned char reserved_rate[4] = {0xFF, 0xFB, 0x9C, 0x64};
    EXPECT_FALSE(parse_mpeg_header(reserved_rate));

    // Two frames in a row after some junk; a lone header in text is no sync.
    std::vector<unsigned char> frame(417, 0);
    std::copy(layer3, layer3 + 4, frame.begin());
    std::vector<unsigned char> bytes(100, 'j');
    for (int i = 0; i < 2; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), layer3, layer3 + 4);
    EXPECT_EQ(find_mpeg_sync(bytes.data(), bytes.size(), true), 100u);
    std::vector<unsigned char> text(4096, 'a');
    std::copy(layer3, layer3 + 4, text.begin() + 10);
    EXPECT_FALSE(find_mpeg_sync(text.data(), text.size(), true));
}

TEST(SeekArithmetic, ReachedPositionsAndDurations) {
    // A 44.1 kHz song opened at 480000 whose reader reached source frame 440000.
    EXPECT_EQ(frames_at_sample_rate(440000, 44100), 478911u);
    EXPECT_EQ(samples_to_drop_after_seek(480000, 440000, 44100), 2178u);
    EXPECT_EQ(samples_to_drop_after_seek(480000, 441000, 44100), 0u);
    EXPECT_EQ(samples_to_drop_after_seek(100, 0, 48000), 200u);
    EXPECT_EQ(frames_at_sample_rate(441000, 44100), 480000u);
    EXPECT_EQ(frames_at_sample_rate(1, 48000), 1u);
    EXPECT_EQ(frames_at_sample_rate(1, 96000), 0u);
    EXPECT_EQ(frames_at_sample_rate(std::numeric_limits<std::uint64_t>::max() / 2, 48000),
              std::numeric_limits<std::uint64_t>::max() / 2);

    // Seek targets lie at or before the wanted frame where both clocks meet.
    for (const std::uint32_t rate : {44100u, 48000u, 32000u, 22050u, 96000u, 11025u}) {
        for (const std::uint64_t start : {1ull, 1000ull, 480000ull, 4320001ull}) {
            const std::uint64_t target = seek_target(start, rate);
            const std::uint64_t exact = start * rate / 48000;
            EXPECT_LE(target, exact) << rate << " " << start;
            EXPECT_EQ(target * 48000 % rate, 0u) << rate << " " << start;
            EXPECT_LT(exact - target, rate / std::gcd(rate, 48000u)) << rate << " " << start;
        }
    }
    EXPECT_EQ(seek_target(12345, 48000), 12345u);
}

// ---- decoding files -----------------------------------------------------------

struct DurationCase {
    Encoding encoding;
    std::uint32_t rate;
    std::uint32_t channels;
};

class DecodeDurations : public ::testing::TestWithParam<DurationCase> {};

// What next_chunk puts out from frame 0 adds up to the duration the song
// reading counts: exactly at 48 kHz; resampled, short by the input frames that
// do not fill a last block and what the resampler still holds.
TEST_P(DecodeDurations, OutputMatchesTheCountedDuration) {
    const DurationCase c = GetParam();
    MUSIC_OR_SKIP(path, (MusicSpec{c.encoding, c.rate, c.channels, c.rate * 3 + 777, Signal::noise}));
    auto song = open_song(path, 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->source_rate, c.rate);
    // Only lame's default header states the frames; the others are counted.
    EXPECT_EQ(song->source_frames > 0, c.encoding != Encoding::mp3_without_frame_count);
    const std::uint64_t duration = frames_at_sample_rate(count_song_frames(*song), song->source_rate);
    const Decoded decoded = decode(path);
    const std::uint64_t output = decoded.samples.size() / 2;
    ASSERT_GT(output, 0u);
    if (c.rate == 48000) {
        EXPECT_EQ(output, duration) << name_of(c.encoding);
    } else {
        const std::uint64_t unfilled = RESAMPLE_BLOCK_FRAMES * 48000 / c.rate + 1;
        EXPECT_LE(output, duration) << name_of(c.encoding);
        EXPECT_LE(duration - output, unfilled + RESAMPLER_HELD_FRAMES) << name_of(c.encoding);
    }
    // No block is ever empty.
    EXPECT_EQ(std::count(decoded.blocks.begin(), decoded.blocks.end(), 0u), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, DecodeDurations,
    ::testing::Values(DurationCase{Encoding::mp3, 48000, 2}, DurationCase{Encoding::mp3_without_frame_count, 48000, 2},
                      DurationCase{Encoding::flac, 48000, 2}, DurationCase{Encoding::mp3, 44100, 2},
                      DurationCase{Encoding::mp3_without_frame_count, 44100, 2}, DurationCase{Encoding::flac, 44100, 2},
                      DurationCase{Encoding::mp3_without_frame_count, 32000, 1}, DurationCase{Encoding::flac, 22050, 1}));

TEST(DecodeBlocks, PacketsWithoutAResamplerBlocksOf1024InputFramesWithOne) {
    MUSIC_OR_SKIP(flac48, (MusicSpec{Encoding::flac, 48000, 2, 3 * 4096 + 100}));
    const Decoded direct = decode(flac48);
    EXPECT_EQ(direct.blocks, (std::vector<std::size_t>{4096, 4096, 4096, 100})); // flac's frames, one by one

    MUSIC_OR_SKIP(flac44, (MusicSpec{Encoding::flac, 44100, 2, 10 * 1024 + 500}));
    const Decoded resampled = decode(flac44);
    ASSERT_FALSE(resampled.blocks.empty());
    EXPECT_LE(resampled.blocks.size(), 10u); // the last 500 frames fill no block
    // soxr passes on what a block makes ready: about 1115 frames, more or less as its own stages fall.
    std::size_t total = 0;
    for (const std::size_t frames : resampled.blocks) {
        EXPECT_GT(frames, 0u);
        EXPECT_LT(frames, 2 * 1115u);
        total += frames;
    }
    EXPECT_NEAR(static_cast<double>(total), 10 * 1024 * 48000.0 / 44100, 1100);
}

TEST(DecodeChannels, MonoOnBothSidesAndOnlyTheFirstTwoOfMore) {
    MUSIC_OR_SKIP(mono, (MusicSpec{Encoding::flac, 48000, 1, 20000}));
    const Decoded m = decode(mono);
    ASSERT_EQ(m.samples.size(), 40000u);
    for (std::size_t i = 0; i < m.samples.size(); i += 2) ASSERT_EQ(m.samples[i], m.samples[i + 1]) << i;

    // FLAC is lossless: the first two of three channels are exactly the two of a stereo file.
    MUSIC_OR_SKIP(three, (MusicSpec{Encoding::flac, 48000, 3, 20000}));
    MUSIC_OR_SKIP(two, (MusicSpec{Encoding::flac, 48000, 2, 20000}));
    const Decoded t = decode(three);
    EXPECT_EQ(t.samples, decode(two).samples);
    EXPECT_NE(t.samples[2000], t.samples[2001]);
}

TEST(DecodeSamples, SixteenAndTwentyFourBitsAtFullScale) {
    // A tone at -3 dB peaks near 0.708 of full scale.
    for (const std::uint32_t bits : {16u, 24u}) {
        MusicSpec spec{Encoding::flac, 48000, 2, 48000};
        spec.bits = bits;
        MUSIC_OR_SKIP(path, spec);
        const Decoded d = decode(path);
        ASSERT_FALSE(d.samples.empty());
        const auto peak = *std::max_element(d.samples.begin(), d.samples.end());
        EXPECT_GT(peak, 22800) << bits;
        EXPECT_LT(peak, 23400) << bits;
    }
}

struct SeekCase {
    Encoding encoding;
    std::uint32_t rate;
};

class DecodeSeek : public ::testing::TestWithParam<SeekCase> {};

// Opening at frame s gives the decode from frame 0 without its first s frames:
// exactly at 48 kHz; resampled, within one step of 16 bits once the resampler
// has settled (the first RESAMPLER_SETTLE_FRAMES frames after the seek).
TEST_P(DecodeSeek, OpeningAtAFrameDropsTheFramesBefore) {
    const SeekCase c = GetParam();
    MUSIC_OR_SKIP(path, (MusicSpec{c.encoding, c.rate, 2, c.rate * 4, Signal::noise}));
    const Decoded whole = decode(path);
    const std::uint64_t total = whole.samples.size() / 2;
    ASSERT_GT(total, 150000u);
    for (const std::uint64_t start : {std::uint64_t{1}, std::uint64_t{1151}, std::uint64_t{1152}, std::uint64_t{48000},
                                      std::uint64_t{123457}, total - 5000}) {
        const Decoded part = decode(path, start);
        const std::vector<std::int16_t> expected(whole.samples.begin() + 2 * start, whole.samples.end());
        if (c.rate == 48000) {
            EXPECT_EQ(part.samples, expected) << name_of(c.encoding) << " at " << start;
            continue;
        }
        ASSERT_GT(part.samples.size(), 2 * RESAMPLER_SETTLE_FRAMES) << start;
        // The end differs with how the input blocks fall.
        const std::size_t compared = std::min(part.samples.size(), expected.size());
        EXPECT_LE(std::max(part.samples.size(), expected.size()) - compared, 2 * 2200u) << start;
        int worst = 0;
        for (std::size_t i = 2 * RESAMPLER_SETTLE_FRAMES; i < compared; ++i)
            worst = std::max(worst, std::abs(part.samples[i] - expected[i]));
        EXPECT_LE(worst, 1) << name_of(c.encoding) << " at " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, DecodeSeek,
                         ::testing::Values(SeekCase{Encoding::mp3, 48000}, SeekCase{Encoding::mp3_without_frame_count, 48000},
                                           SeekCase{Encoding::flac, 48000}, SeekCase{Encoding::mp3, 44100},
                                           SeekCase{Encoding::flac, 44100}));

TEST(DecodeSeekEnd, BeyondTheEndGivesNothing) {
    MUSIC_OR_SKIP(path, (MusicSpec{Encoding::flac, 48000, 2, 48000}));
    auto song = open_song(path, 48000 * 5);
    ASSERT_TRUE(song);
    EXPECT_FALSE(next_chunk(*song));
}

TEST(DecodeTags, TitlesAndArtistsFromTheEncodersAndTheStem) {
    MusicSpec tagged{Encoding::mp3, 44100, 2, 44100};
    tagged.title = "Mp3 Title";
    tagged.artist = "Mp3 Artist";
    MUSIC_OR_SKIP(mp3, tagged);
    auto song = open_song(mp3, 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Mp3 Title");
    EXPECT_EQ(song->artist, "Mp3 Artist");

    tagged.encoding = Encoding::flac;
    tagged.title = "Flac Title";
    tagged.artist = "Flac Artist";
    MUSIC_OR_SKIP(flac, tagged);
    song = open_song(flac, 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Flac Title");
    EXPECT_EQ(song->artist, "Flac Artist");
}

TEST_F(DecodeFiles, TagRuleAcrossAnId3v2TagInFrontOfFlac) {
    MusicSpec spec{Encoding::flac, 44100, 2, 44100};
    spec.title = "Vorbis Title";
    spec.artist = "Vorbis Artist";
    MUSIC_OR_SKIP(flac, spec);
    const std::string stream = bytes_of(flac);
    using music_fixture::id3v2_tag;

    // An empty ID3v2 title gives way to the Vorbis title; its artist comes first.
    auto song = open_song(write("a.flac", id3v2_tag({{"TIT2", ""}, {"TPE1", "Id3 Artist"}}) + stream), 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Vorbis Title");
    EXPECT_EQ(song->artist, "Id3 Artist");
    song = open_song(write("b.flac", id3v2_tag({{"TIT2", "Id3 Title"}}, 4) + stream), 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Id3 Title");
    EXPECT_EQ(song->artist, "Vorbis Artist");

    // No title anywhere: the file's stem, without its last extension only.
    MUSIC_OR_SKIP(untagged, (MusicSpec{Encoding::mp3, 44100, 2, 44100}));
    song = open_song(write("Song.live.mp3", id3v2_tag({{"TIT2", ""}}) + bytes_of(untagged)), 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Song.live");
    EXPECT_EQ(song->artist, "");
    // The tag does not shift the audio.
    EXPECT_EQ(decode(folder / "Song.live.mp3").samples, decode(untagged).samples);
}

TEST_F(DecodeFiles, ContentDecidesNotTheExtension) {
    MUSIC_OR_SKIP(flac, (MusicSpec{Encoding::flac, 48000, 2, 30000}));
    MUSIC_OR_SKIP(mp3, (MusicSpec{Encoding::mp3, 48000, 2, 30000}));
    EXPECT_EQ(decode(write("flac.mp3", bytes_of(flac))).samples, decode(flac).samples);
    EXPECT_EQ(decode(write("mp3.flac", bytes_of(mp3))).samples, decode(mp3).samples);
}

TEST_F(DecodeFiles, BadInputFailsOrEndsCleanly) {
    EXPECT_FALSE(open_song(write("text.mp3", "This is a text file, not a song.\n"), 0));
    EXPECT_FALSE(open_song(write("empty.mp3", ""), 0));
    EXPECT_FALSE(open_song(write("empty.flac", ""), 0));
    EXPECT_FALSE(open_song(write("magic.flac", "fLaC"), 0));
    EXPECT_FALSE(open_song(write("tag-only.mp3", music_fixture::id3v2_tag({{"TIT2", "x"}})), 0));
    EXPECT_FALSE(open_song(folder / "missing.mp3", 0));
    EXPECT_FALSE(open_song(folder, 0));

    MUSIC_OR_SKIP(layer2, (MusicSpec{Encoding::mp2, 44100, 2, 44100}));
    EXPECT_FALSE(open_song(layer2, 0)) << "MPEG layer II in a file named .mp3";
}

TEST_F(DecodeFiles, TruncatedSongsPlayWhatIsThere) {
    for (const Encoding encoding : {Encoding::mp3, Encoding::mp3_without_frame_count, Encoding::flac}) {
        MUSIC_OR_SKIP(path, (MusicSpec{encoding, 44100, 2, 44100 * 3, Signal::noise}));
        const std::string bytes = bytes_of(path);
        const fs::path cut = write(std::string("cut") + (encoding == Encoding::flac ? ".flac" : ".mp3"),
                                   std::string_view(bytes).substr(0, bytes.size() / 3 + 17));
        const Decoded whole = decode(path);
        const Decoded part = decode(cut);
        EXPECT_GT(part.samples.size(), whole.samples.size() / 5) << name_of(encoding);
        EXPECT_LT(part.samples.size(), whole.samples.size() / 2) << name_of(encoding);
        // The header's frame count still counts for the duration; the player pads or moves on.
        if (encoding == Encoding::mp3_without_frame_count) {
            EXPECT_LT(counted_duration(cut), 48000u * 3 / 2);
        }
    }
}

TEST_F(DecodeFiles, ABrokenFlacFrameIsSkippedAndDecodingGoesOn) {
    MUSIC_OR_SKIP(path, (MusicSpec{Encoding::flac, 48000, 2, 10 * 4096, Signal::noise}));
    std::string bytes = bytes_of(path);
    // Damage the middle of the stream: one frame fails its check.
    for (std::size_t i = 0; i < 8; ++i) bytes[bytes.size() / 2 + i] ^= 0x5A;
    const Decoded whole = decode(path);
    const Decoded broken = decode(write("broken.flac", bytes));
    ASSERT_EQ(whole.blocks.size(), 10u);
    EXPECT_EQ(broken.blocks.size(), 9u);
    // What follows the broken frame is the song's own audio.
    const std::size_t tail = 4 * 4096 * 2;
    ASSERT_GE(broken.samples.size(), tail);
    EXPECT_TRUE(std::equal(broken.samples.end() - tail, broken.samples.end(), whole.samples.end() - tail));
}

TEST_F(DecodeFiles, FlacWithoutATotalIsCountedByItsFrames) {
    MUSIC_OR_SKIP(path, (MusicSpec{Encoding::flac, 44100, 2, 5 * 4096 + 321}));
    std::string bytes = bytes_of(path);
    // STREAMINFO follows "fLaC" and a 4-byte block header; the 36-bit total
    // sample count takes the low 4 bits of its byte 13 and bytes 14 to 17.
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    bytes[8 + 13] = static_cast<char>(bytes[8 + 13] & 0xF0);
    for (int i = 14; i < 18; ++i) bytes[8 + i] = 0;
    auto song = open_song(write("no-total.flac", bytes), 0);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->source_frames, 0u);
    EXPECT_EQ(count_song_frames(*song), 5u * 4096 + 321);
}
