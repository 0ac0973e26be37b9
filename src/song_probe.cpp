/*
 * Finds out what a song file holds by reading its front: the ID3v2 tags, then either the FLAC
 * marker or the first believable MPEG frame. probe_song steps over the tags, keeps the title and
 * artist of the first one, and searches one window behind them for audio. Tags are walked frame by
 * frame through a TagSource, which hides whether the bytes lie in memory or are fetched from the
 * stream. MPEG headers are decoded in one place, which serves both the search and the check of a
 * candidate against the header that follows it.
 */
#include "song_probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media_stream.h"
#include "text.h"

namespace {

// How far after the tags the first MPEG frame is looked for.
constexpr std::size_t SYNC_WINDOW_BYTES = 65536;
// A tag read whole (only unsynchronised tags are) or a text frame read, at most.
constexpr std::uint64_t MAX_WHOLE_TAG_BYTES = 16u << 20;
// A text frame above this is skipped like a picture, so a false size cannot force a large
// allocation.
constexpr std::uint32_t MAX_TEXT_FRAME_BYTES = 1u << 20;
// The longest free-format frame: layer III at 640 kbit/s and 32 kHz is about 2900 bytes.
constexpr std::size_t MAX_FREE_FRAME_BYTES = 8192;
// Bounds the loop over tags in probe_song; the audio search starts wherever the loop stops.
constexpr int MAX_TAGS_IN_FRONT = 16;

std::uint32_t big_endian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// Seven bits per byte, the top bit being 0: the bytes 00 00 02 01 give 2 * 128 + 1 = 257.
std::uint32_t syncsafe(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 21) | (std::uint32_t{p[1]} << 14) | (std::uint32_t{p[2]} << 7) | p[3];
}

// ---- MPEG ----------------------------------------------------------------------

// Kilobits per second by bitrate index (1 to 14).
constexpr std::uint16_t BITRATES_V1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
};
constexpr std::uint16_t BITRATES_V2[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // layers II and III
};
// MPEG-1 rates; parse_mpeg_header halves or quarters them for the later versions, for example
// 44100 to 22050 or 11025.
constexpr std::uint32_t SAMPLE_RATES_V1[3] = {44100, 48000, 32000};

// Bitrate, padding and channel mode are left out because they may change from frame to frame
// within one stream.
bool same_stream(const MpegHeader& a, const MpegHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

// ---- ID3v2 ---------------------------------------------------------------------

// Removes the 0x00 that unsynchronisation puts after every 0xFF.
std::vector<unsigned char> resynchronise(const unsigned char* bytes, std::size_t size) {
    std::vector<unsigned char> out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(bytes[i]);
        // Only one 0x00 is dropped after each 0xFF: FF 00 00 becomes FF 00, since the second zero
        // belongs to the data.
        if (bytes[i] == 0xFF && i + 1 < size && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

std::string latin1_to_utf8(const unsigned char* p, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && p[i] != 0; ++i) {
        if (p[i] < 0x80) {
            out += static_cast<char>(p[i]);
        } else {
            // Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes suffice:
            // E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (p[i] >> 6));
            out += static_cast<char>(0x80 | (p[i] & 0x3F));
        }
    }
    return out;
}

std::string utf16_text(const unsigned char* p, std::size_t n, bool big) {
    // A byte order mark overrides the order passed in and is not part of the text. Without one,
    // the caller's choice stands.
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big = p[0] == 0xFE;
        p += 2;
        n -= 2;
    }
    std::u16string units;
    // Stops before a lone last byte, so an odd length drops it instead of reading past the end.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const char16_t unit = big ? static_cast<char16_t>((p[i] << 8) | p[i + 1])
                                  : static_cast<char16_t>((p[i + 1] << 8) | p[i]);
        if (unit == 0) break;
        units += unit;
    }
    return utf16_to_utf8(units);
}

// The first text of a text frame's body: its encoding byte, then the text up
// to the first terminator.
std::string text_frame_value(const unsigned char* body, std::size_t size) {
    if (size == 0) return {};
    const unsigned char* p = body + 1;
    const std::size_t n = size - 1;
    switch (body[0]) {
    case 0: return latin1_to_utf8(p, n);
    case 1: return utf16_text(p, n, false);
    case 2: return utf16_text(p, n, true);
    case 3: {
        const std::size_t end = std::find(p, p + n, 0) - p;
        return valid_utf8(std::string_view(reinterpret_cast<const char*>(p), end));
    }
    default: return {};
    }
}

TagKey key_of_frame(std::string_view id) {
    if (id == "TIT2" || id == "TT2") return TagKey::track_title;
    if (id == "TPE1" || id == "TP1") return TagKey::artist;
    return TagKey::other;
}

// Where a tag's bytes come from: memory, or the file at an offset, so that
// pictures and other frames are skipped without being read.
struct TagSource {
    // With memory set, the stream and start are not used. Otherwise each read refills scratch, so
    // a pointer from an earlier read must not be used after the next one.
    const unsigned char* memory = nullptr;
    MediaStream* stream = nullptr;
    std::uint64_t start = 0; // offset of the tag in the file
    std::uint64_t size = 0;
    std::vector<unsigned char> scratch;

    // `n` bytes at `at` within the tag, or null.
    const unsigned char* read(std::uint64_t at, std::size_t n) {
        // Written as a subtraction after the first test, so that a huge `at` or `n` cannot wrap
        // the sum and pass.
        if (at > size || n > size - at) return nullptr;
        if (memory != nullptr) return memory + at;
        scratch.resize(n);
        if (!stream->seek(start + at) || !stream->read_exact(scratch.data(), n)) return nullptr;
        return scratch.data();
    }
};

TagSet walk_id3v2(TagSource& source) {
    TagSet tags;
    const unsigned char* header = source.read(0, 10);
    if (header == nullptr) return tags;
    const int version = header[3];
    const unsigned char flags = header[5];
    const bool global_unsync = (flags & 0x80) != 0;
    std::uint64_t at = 10;
    if (version == 2 && (flags & 0x40) != 0) return tags; // a compressed v2.2 tag
    if (version >= 3 && (flags & 0x40) != 0) {
        const unsigned char* extended = source.read(at, 4);
        if (extended == nullptr) return tags;
        // The size in version 2.3 leaves out its own four bytes, the one in 2.4 counts them: a 2.3
        // size of 6 and a 2.4 size of 10 both move 10 bytes on.
        at += version == 3 ? 4 + std::uint64_t{big_endian(extended, 4)} : std::uint64_t{syncsafe(extended)};
    }
    const std::size_t header_bytes = version == 2 ? 6 : 10;
    // A 2.4 footer takes the last 10 bytes of the tag and holds no frames.
    const std::uint64_t body_end = source.size - ((version == 4 && (flags & 0x10) != 0) ? 10 : 0);
    while (at + header_bytes <= body_end) {
        const unsigned char* frame = source.read(at, header_bytes);
        if (frame == nullptr || frame[0] == 0) break; // padding
        // Views the bytes of the frame header, which for a stream lie in scratch: the key and the
        // flags must be taken from it before the body is read.
        const std::string_view id(reinterpret_cast<const char*>(frame), version == 2 ? 3 : 4);
        const std::uint32_t size = version == 2   ? big_endian(frame + 3, 3)
                                   : version == 3 ? big_endian(frame + 4, 4)
                                                  : syncsafe(frame + 4);
        const unsigned char frame_flags = version == 2 ? 0 : frame[9];
        at += header_bytes;
        // The loop condition keeps `at` within body_end, so the subtraction cannot wrap. A frame
        // reaching past the end makes all later positions worthless, hence break and not continue.
        if (size > body_end - at) break;
        const TagKey key = key_of_frame(id);
        const std::uint64_t body_at = at;
        // Moved on before any of the tests below, so that every continue lands on the next frame.
        at += size;
        if (key == TagKey::other || size > MAX_TEXT_FRAME_BYTES) continue;

        // Compressed or encrypted frames are not read.
        std::size_t skip = 0;
        bool unsync = false;
        if (version == 3) {
            if ((frame_flags & 0xC0) != 0) continue;
            if ((frame_flags & 0x20) != 0) skip = 1; // group id
        } else if (version == 4) {
            if ((frame_flags & 0x0C) != 0) continue;
            if ((frame_flags & 0x40) != 0) skip += 1; // group id
            if ((frame_flags & 0x01) != 0) skip += 4; // data length
            // Version 2.4 marks unsynchronisation per frame, so it is undone per body here. For
            // older versions the callers have already undone it over the whole tag, and doing it
            // again would eat real zeros.
            unsync = (frame_flags & 0x02) != 0 || global_unsync;
        }
        const unsigned char* body = source.read(body_at, size);
        // The extra bytes count as part of the frame size; a frame too small to hold them would
        // make size - skip wrap.
        if (body == nullptr || skip > size) continue;
        if (unsync) {
            const std::vector<unsigned char> plain = resynchronise(body + skip, size - skip);
            tags.push_back(Tag{key, text_frame_value(plain.data(), plain.size())});
        } else {
            tags.push_back(Tag{key, text_frame_value(body + skip, size - skip)});
        }
    }
    return tags;
}

// The tag at `offset` of `length` bytes.
TagSet read_id3v2(MediaStream& stream, std::uint64_t offset, std::uint64_t length) {
    unsigned char header[10];
    if (!stream.seek(offset) || !stream.read_exact(header, sizeof header)) return {};
    // Before version 2.4 unsynchronisation covers the frame headers too: such a
    // tag is read whole and undone first.
    if ((header[5] & 0x80) != 0 && header[3] < 4) {
        if (length > MAX_WHOLE_TAG_BYTES) return {};
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        if (!stream.seek(offset) || !stream.read_exact(bytes.data(), bytes.size())) return {};
        // The ten header bytes stay as they are and go back in front, as walk_id3v2 reads version
        // and flags from them. The source takes the size of the undone bytes, which may be less
        // than the tag's length in the file.
        std::vector<unsigned char> plain = resynchronise(bytes.data() + 10, bytes.size() - 10);
        plain.insert(plain.begin(), bytes.begin(), bytes.begin() + 10);
        TagSource source{plain.data(), nullptr, 0, plain.size(), {}};
        return walk_id3v2(source);
    }
    TagSource source{nullptr, &stream, offset, length, {}};
    return walk_id3v2(source);
}

} // namespace

// Needs four readable bytes. FF FB 90 64 gives version 1, layer 3, bitrate index 9 (128 kbit/s)
// and 44100 Hz without padding, so a frame has 1152 / 8 * 128000 / 44100 = 417 bytes.
std::optional<MpegHeader> parse_mpeg_header(const unsigned char* b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version_bits = (b[1] >> 3) & 3;
    const int layer_bits = (b[1] >> 1) & 3;
    const int bitrate_index = b[2] >> 4;
    const int rate_index = (b[2] >> 2) & 3;
    // Reserved values are refused before they index the tables: rate index 3 and bitrate index 15
    // lie outside them, and layer bits 0 would give layer 4.
    if (version_bits == 1 || layer_bits == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
    MpegHeader h;
    // 25 stands for MPEG 2.5.
    h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    h.layer = 4 - layer_bits;
    h.crc = (b[1] & 1) == 0;
    const std::uint32_t kbps = h.version == 1 ? BITRATES_V1[h.layer - 1][bitrate_index]
                                              : BITRATES_V2[h.layer == 1 ? 0 : 1][bitrate_index];
    h.bitrate = kbps * 1000;
    h.sample_rate = SAMPLE_RATES_V1[rate_index] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.padding = ((b[2] >> 1) & 1) != 0;
    h.mono = (b[3] >> 6) == 3;
    const bool lsf = h.version != 1;
    h.samples = h.layer == 1 ? 384 : (h.layer == 3 && lsf) ? 576 : 1152;
    // Bitrate index 0 means free format: the header does not tell the frame's length, and
    // find_mpeg_sync looks for the next header instead.
    if (h.bitrate != 0) {
        if (h.layer == 1) h.frame_bytes = (12 * h.bitrate / h.sample_rate + (h.padding ? 1 : 0)) * 4;
        else h.frame_bytes = h.samples / 8 * h.bitrate / h.sample_rate + (h.padding ? 1 : 0);
    }
    return h;
}

// Looks for the Xing or Info tag behind the side information, whose size depends on version and
// channels. For MPEG-1 stereo without CRC that is 4 + 32 = 36, so the frame must offer at least 48
// bytes to cover name, flags and count. None when the flag for the count is clear or the count is
// 0.
std::optional<std::uint32_t> xing_frame_count(const unsigned char* frame, std::size_t size, const MpegHeader& header) {
    if (header.layer != 3) return std::nullopt;
    const std::size_t side_info = header.version == 1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    const std::size_t at = 4 + (header.crc ? 2 : 0) + side_info;
    if (at + 12 > size) return std::nullopt;
    const unsigned char* tag = frame + at;
    if (std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) return std::nullopt;
    if ((big_endian(tag + 4, 4) & 1) == 0) return std::nullopt;
    const std::uint32_t frames = big_endian(tag + 8, 4);
    if (frames == 0) return std::nullopt;
    return frames;
}

// Returns the first offset whose header is borne out by what follows, since bytes that look like a
// header also turn up inside other data. A 417-byte frame at offset 0 needs a header of the same
// stream at 417.
std::optional<std::size_t> find_mpeg_sync(const unsigned char* bytes, std::size_t size, bool ends_at_file_end) {
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (bytes[i] != 0xFF) continue;
        const auto header = parse_mpeg_header(bytes + i);
        if (!header) continue;
        if (header->frame_bytes == 0) {
            // Free format: the next header of the same stream decides the length.
            const std::size_t limit = std::min(size, i + MAX_FREE_FRAME_BYTES);
            for (std::size_t j = i + 4; j + 4 <= limit; ++j) {
                if (bytes[j] != 0xFF) continue;
                const auto next = parse_mpeg_header(bytes + j);
                if (next && next->bitrate == 0 && same_stream(*header, *next)) return i;
            }
            continue;
        }
        const std::size_t next = i + header->frame_bytes;
        if (next + 4 <= size) {
            const auto second = parse_mpeg_header(bytes + next);
            if (second && same_stream(*header, *second)) return i;
        } else if (next == size && ends_at_file_end) {
            return i;
        }
    }
    return std::nullopt;
}

// Needs ten readable bytes. The size field leaves out the header and the footer: 257 gives 267
// bytes, or 277 with a footer. A set top bit in a size byte means this is no tag.
std::optional<std::uint64_t> id3v2_tag_length(const unsigned char* b) {
    if (std::memcmp(b, "ID3", 3) != 0 || b[3] < 2 || b[3] > 4 || b[4] == 0xFF) return std::nullopt;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return std::nullopt;
    const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
    return 10 + std::uint64_t{syncsafe(b + 6)} + (footer ? 10 : 0);
}

TagSet parse_id3v2(const unsigned char* tag, std::size_t size) {
    if (size < 10 || !id3v2_tag_length(tag)) return {};
    // A buffer that ends before the tag does is read as far as it goes; the size test above keeps
    // length at 10 or more.
    const std::size_t length = std::min<std::uint64_t>(size, *id3v2_tag_length(tag));
    if ((tag[5] & 0x80) != 0 && tag[3] < 4) {
        std::vector<unsigned char> plain = resynchronise(tag + 10, length - 10);
        plain.insert(plain.begin(), tag, tag + 10);
        TagSource source{plain.data(), nullptr, 0, plain.size(), {}};
        return walk_id3v2(source);
    }
    TagSource source{tag, nullptr, 0, length, {}};
    return walk_id3v2(source);
}

SongProbe probe_song(MediaStream& stream) {
    SongProbe probe;
    std::uint64_t offset = 0;
    for (int tags = 0; tags < MAX_TAGS_IN_FRONT; ++tags) {
        unsigned char header[10];
        if (!stream.seek(offset) || !stream.read_exact(header, sizeof header)) break;
        const auto length = id3v2_tag_length(header);
        if (!length) break;
        // Only the first tag is read, and its result stays even when it holds no title or artist.
        // Later tags are just stepped over.
        if (!probe.front_tags) probe.front_tags = read_id3v2(stream, offset, *length);
        offset += *length;
    }
    std::vector<unsigned char> head(SYNC_WINDOW_BYTES);
    // The header reads have moved the stream, so it is set back to the first byte behind the tags.
    if (!stream.seek(offset)) return probe;
    const std::int64_t n = stream.read(head.data(), head.size());
    if (n <= 0) return probe;
    const auto size = static_cast<std::size_t>(n);
    if (size >= 4 && std::memcmp(head.data(), "fLaC", 4) == 0) {
        probe.format = SongFormat::flac;
        probe.audio_offset = offset;
        return probe;
    }
    // A window that was not filled counts as reaching the end of the file, which lets a single
    // last frame pass.
    const auto sync = find_mpeg_sync(head.data(), size, size < head.size());
    if (!sync) return probe;
    probe.format = SongFormat::mpeg;
    probe.audio_offset = offset + *sync;
    // Parses the same bytes find_mpeg_sync has just accepted, so the header is present when
    // dereferenced below.
    const auto header = parse_mpeg_header(head.data() + *sync);
    probe.mpeg_frame_count = xing_frame_count(head.data() + *sync, size - *sync, *header).has_value();
    return probe;
}
