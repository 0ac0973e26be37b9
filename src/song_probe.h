#pragma once
// What kind of song a file holds, told by its content, and the ID3v2 tag in
// front of its audio.
// Neither decoding library does this for us: libFLAC skips an ID3v2 tag
// without reading it, and mpg123 takes any bytes as a try at MPEG audio.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tags.h"

class MediaStream;

enum class SongFormat { none, mpeg, flac };

// One MPEG audio frame header.
struct MpegHeader {
    int version = 0; // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int layer = 0;   // 1, 2 or 3
    bool crc = false;
    std::uint32_t bitrate = 0; // bits per second; 0 for free format
    std::uint32_t sample_rate = 0;
    bool padding = false;
    bool mono = false;
    std::uint32_t frame_bytes = 0; // 0 for free format
    std::uint32_t samples = 0;     // frames of audio in one MPEG frame
};

std::optional<MpegHeader> parse_mpeg_header(const unsigned char* bytes);

// The frame count of a Xing or Info header in the MPEG frame at `frame`
// (`size` bytes available from there); none when the frame has none or the
// header does not give the count. The LAME encoder writes one by default.
std::optional<std::uint32_t> xing_frame_count(const unsigned char* frame, std::size_t size, const MpegHeader& header);

// The start of the first of two MPEG frames in a row that fit each other
// (or of one frame that ends exactly at the end of the bytes), looked for from
// the start of `bytes`; none when there is none.
std::optional<std::size_t> find_mpeg_sync(const unsigned char* bytes, std::size_t size, bool ends_at_file_end);

// An ID3v2 tag: its whole length in the file (header, body and footer) when
// `bytes` (at least 10) begin one.
std::optional<std::uint64_t> id3v2_tag_length(const unsigned char* bytes);
// The text frames of an ID3v2 tag (header included), in their order: titles
// (TIT2, TT2) and artists (TPE1, TP1) are known, other frames are left out.
TagSet parse_id3v2(const unsigned char* tag, std::size_t size);

struct SongProbe {
    SongFormat format = SongFormat::none;
    std::optional<TagSet> front_tags; // the first ID3v2 tag in front of the audio
    std::uint64_t audio_offset = 0;   // where the FLAC stream or the first MPEG frame begins
    bool mpeg_frame_count = false;    // an MPEG stream whose header frame states its frames
};

// Reads the tags in front of the audio and the beginning of the audio; the
// stream's position afterwards is unspecified. The two formats have no bytes
// in common at their start, so the file's extension is not needed as a hint.
SongProbe probe_song(MediaStream& stream);
