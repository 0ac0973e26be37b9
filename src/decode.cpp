#include "decode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "clock.h"
#include "text.h"

void FrameBuffer::consume(std::size_t n) {
    head += n;
    if (head == left.size()) {
        clear();
    } else if (head >= 8192 && head * 2 >= left.size()) {
        // Move the rest to the front now and then, not on every block.
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(head));
        right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

void FrameBuffer::clear() {
    left.clear();
    right.clear();
    head = 0;
}

namespace {

std::string file_stem(const std::filesystem::path& path) {
    return valid_utf8(path_to_utf8(path.filename().stem()));
}

} // namespace

namespace {

// x * 32768 rounded half away from zero and clamped to 16 bits, NaN to 0.
// Scaling by a power of two is exact, and so is the fraction left after
// truncating, so the halfway test is exact too (adding 0.5 before truncating
// would round 0.49999997 up); no branches, so the loop vectorises.
inline std::int16_t to_i16(float x) {
    float v = x * 32768.0f;
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    const auto whole = static_cast<std::int32_t>(v);
    const float fraction = v - static_cast<float>(whole);
    return static_cast<std::int16_t>(whole + (fraction >= 0.5f) - (fraction <= -0.5f));
}

} // namespace

std::vector<std::int16_t> interleave_to_i16(const float* left, const float* right, std::size_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    std::int16_t* const o = out.data();
    for (std::size_t i = 0; i < frames; ++i) {
        o[2 * i] = to_i16(left[i]);
        o[2 * i + 1] = to_i16(right[i]);
    }
    return out;
}

std::vector<std::int16_t> interleave_to_i16(const std::vector<float>& left, const std::vector<float>& right) {
    return interleave_to_i16(left.data(), right.data(), std::min(left.size(), right.size()));
}

std::uint64_t frames_at_sample_rate(std::uint64_t frames, std::uint32_t source_rate) {
    if (source_rate == 0) return 0;
    // Split so that the product cannot overflow: the result is the exact floor.
    return frames / source_rate * SAMPLE_RATE + frames % source_rate * SAMPLE_RATE / source_rate;
}

std::uint64_t seek_target(std::uint64_t start_frame, std::uint32_t source_rate) {
    const std::uint64_t seconds = start_frame / SAMPLE_RATE;
    const std::uint64_t rest = start_frame % SAMPLE_RATE;
    if (seconds > std::numeric_limits<std::uint64_t>::max() / source_rate - 1)
        return std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t frame = seconds * source_rate + rest * source_rate / SAMPLE_RATE;
    // Every `period` source frames a source frame and an output frame begin together.
    const std::uint64_t period = source_rate / std::gcd(source_rate, SAMPLE_RATE);
    return frame - frame % period;
}

std::uint64_t samples_to_drop_after_seek(std::uint64_t start_frame, std::uint64_t reached,
                                         std::uint32_t source_rate) {
    const std::uint64_t reached_out = frames_at_sample_rate(reached, source_rate);
    return start_frame > reached_out ? 2 * (start_frame - reached_out) : 0;
}

std::optional<SongDecoder> open_song(const std::filesystem::path& path, std::uint64_t start_frame) {
    SongDecoder song;
    song.reader = MediaStream::open(path);
    if (!song.reader) return std::nullopt;
    const SongProbe probe = probe_song(*song.reader);
    if (probe.format == SongFormat::none || !song.reader->seek(0)) return std::nullopt;
    song.functions = probe.format == SongFormat::flac ? &FLAC_DECODER : &MP3_DECODER;
    StreamInfo info;
    DecoderBackend* const backend = song.functions->open(*song.reader, probe, info);
    if (backend == nullptr) return std::nullopt;
    song.decoder = std::unique_ptr<DecoderBackend, BackendClose>(backend, BackendClose{song.functions});
    if (info.rate == 0) return std::nullopt;
    song.source_rate = info.rate;
    song.source_frames = info.frames;
    // The resampler is made at the first block: reading a song's length and
    // tags never needs it, and making one costs as much as the rest of the open.
    if (song.source_rate != SAMPLE_RATE && song.source_rate < MIN_SOURCE_RATE) return std::nullopt;
    song.title = find_tag_value(probe.front_tags, info.tags, TagKey::track_title).value_or(file_stem(path));
    song.artist = find_tag_value(probe.front_tags, info.tags, TagKey::artist).value_or("");

    if (start_frame > 0) {
        const auto reached = song.functions->seek(song.decoder.get(), seek_target(start_frame, song.source_rate));
        song.samples_to_drop = samples_to_drop_after_seek(start_frame, reached.value_or(0), song.source_rate);
    }
    return song;
}

std::optional<std::vector<std::int16_t>> next_chunk(SongDecoder& song) {
    if (song.source_rate != SAMPLE_RATE && !song.resampler) {
        song.resampler = make_resampler(song.source_rate);
        if (!song.resampler) return std::nullopt;
    }
    std::vector<float> out_left;
    std::vector<float> out_right;
    for (;;) {
        std::optional<std::vector<std::int16_t>> block;
        FrameBuffer& pending = song.pending;
        if (song.resampler) {
            if (pending.frames() >= RESAMPLE_BLOCK_FRAMES) {
                const bool ok = resample_block(*song.resampler, pending.left.data() + pending.head,
                                               pending.right.data() + pending.head, out_left, out_right);
                pending.consume(RESAMPLE_BLOCK_FRAMES);
                if (ok) block = interleave_to_i16(out_left, out_right);
            }
        } else if (pending.frames() > 0) {
            block = interleave_to_i16(pending.left.data() + pending.head, pending.right.data() + pending.head,
                                      pending.frames());
            pending.clear();
        }
        if (block) {
            const std::uint64_t before = song.samples_to_drop;
            const std::uint64_t n = std::min<std::uint64_t>(before, block->size());
            song.samples_to_drop -= n;
            if (block->size() <= before) continue;
            block->erase(block->begin(), block->begin() + static_cast<std::ptrdiff_t>(n));
            return block;
        }
        if (song.functions->decode_packet(song.decoder.get(), pending) == PacketResult::end) return std::nullopt;
    }
}

std::uint64_t count_song_frames(SongDecoder& song) {
    if (song.source_frames > 0) return song.source_frames;
    return song.functions->count_frames(song.decoder.get());
}
