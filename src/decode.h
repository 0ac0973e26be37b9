#pragma once
// Song decoding to 16-bit stereo at SAMPLE_RATE, from any frame of a song.
// One decoder backend per format (decode_mp3.cpp with mpg123, decode_flac.cpp
// with libFLAC), each a small table of functions; the resampler (resample.cpp)
// for songs at other rates than 48 kHz.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_stream.h"
#include "resample.h"
#include "song_probe.h"
#include "tags.h"

// Decoded frames not yet handed out: left and right, equally long (a mono
// stream gives its samples to both), full scale at +-1.0.
struct FrameBuffer {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t head = 0; // frames before it are used up

    std::size_t frames() const { return left.size() - head; }
    void consume(std::size_t n);
    void clear();
};

// What a backend found when it opened its stream.
struct StreamInfo {
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;   // at the stream's rate as its header states them; 0 when it does not
    std::optional<TagSet> tags; // the stream's own tags (a FLAC Vorbis comment block)
};

enum class PacketResult {
    decoded, // the packet's frames were appended (a packet may hold none)
    skipped, // the packet did not decode and was dropped
    end,     // the end of the stream, or a read error
};

struct DecoderBackend; // opaque: each backend keeps its own state behind it

struct DecoderFunctions {
    const char* name;
    // Opens the stream (at offset 0) that the probe recognised; null when it
    // cannot be decoded.
    DecoderBackend* (*open)(MediaStream& stream, const SongProbe& probe, StreamInfo& info);
    void (*close)(DecoderBackend* backend);
    // Reads and decodes the next packet, appending its frames to `out`.
    PacketResult (*decode_packet)(DecoderBackend* backend, FrameBuffer& out);
    // Reads the rest of the stream's packets without decoding them: the frames
    // they hold. Called on a stream that has not decoded anything yet.
    std::uint64_t (*count_frames)(DecoderBackend* backend);
    // Seeks exactly to the source frame: the frame reached, or none, in which
    // case the stream stands at the beginning of its audio again.
    std::optional<std::uint64_t> (*seek)(DecoderBackend* backend, std::uint64_t frame);
};

extern const DecoderFunctions MP3_DECODER;
extern const DecoderFunctions FLAC_DECODER;

struct BackendClose {
    const DecoderFunctions* functions = nullptr;
    void operator()(DecoderBackend* backend) const { functions->close(backend); }
};

// One open song, owned by the thread that opened it.
struct SongDecoder {
    std::string title;
    std::string artist;       // may be empty
    FrameBuffer pending;      // decoded frames not yet handed out
    std::optional<Resampler> resampler; // only when the source rate is not 48000, from the first block on
    std::unique_ptr<MediaStream> reader; // before `decoder`: it outlives it
    const DecoderFunctions* functions = nullptr;
    std::unique_ptr<DecoderBackend, BackendClose> decoder;
    std::uint64_t source_frames = 0; // as the stream's header states them; 0 when it does not
    std::uint32_t source_rate = 0;   // never 0
    std::uint64_t samples_to_drop = 0; // 16-bit samples still to discard (two per frame), after a seek
};

// None for a file that cannot be opened or played; logs nothing.
std::optional<SongDecoder> open_song(const std::filesystem::path& path, std::uint64_t start_frame);
// The next block of interleaved 16-bit stereo at 48 kHz, never empty; none at
// the end of the song or when it cannot be read further.
std::optional<std::vector<std::int16_t>> next_chunk(SongDecoder& song);

// The song's frames at its own rate: as its header states them, else counted
// from its packets without decoding. For a song just opened at frame 0.
std::uint64_t count_song_frames(SongDecoder& song);
// frames * 48000 / source rate, rounded down.
std::uint64_t frames_at_sample_rate(std::uint64_t frames, std::uint32_t source_rate);

// Each float times 32768, rounded half away from zero, clamped to 16 bits
// (NaN to 0), left then right, for the pairs both lists hold.
std::vector<std::int16_t> interleave_to_i16(const float* left, const float* right, std::size_t frames);
std::vector<std::int16_t> interleave_to_i16(const std::vector<float>& left, const std::vector<float>& right);

// The source frame a seek to 48 kHz frame `start_frame` asks for: at or just
// before it, where a source frame and an output frame begin together, so that
// the resampler's output after the seek keeps the phase of a decode from the
// start.
std::uint64_t seek_target(std::uint64_t start_frame, std::uint32_t source_rate);
// The 16-bit samples to drop after a seek to `start_frame` reached source frame `reached`.
std::uint64_t samples_to_drop_after_seek(std::uint64_t start_frame, std::uint64_t reached, std::uint32_t source_rate);
