// Native FLAC through libFLAC, read through the song's MediaStream. libFLAC
// skips an ID3v2 tag in front of the stream by itself.
#include <FLAC/stream_decoder.h>

#include "decode.h"

namespace {

// The backend's state behind the table's opaque DecoderBackend.
struct FlacState {
    FLAC__StreamDecoder* decoder = nullptr;
    // Borrowed from the caller of open_flac: close_flac does not delete it, and it has to outlive
    // the backend because the callbacks read through it.
    MediaStream* stream = nullptr;
    FrameBuffer decoded;           // what the last call wrote; a seek writes the frame it lands in
    bool frame_failed = false;     // the frame about to be written did not decode
    // Set by the first STREAMINFO block. It tells open_flac that rate and total_frames were filled
    // in, and keeps them unchanged when seek_flac reads the metadata again.
    bool stream_info = false;
    std::uint32_t rate = 0;
    std::uint64_t total_frames = 0;
    std::optional<TagSet> tags; // the first Vorbis comment block
};

FlacState* state_of(DecoderBackend* handle) {
    return reinterpret_cast<FlacState*>(handle);
}

DecoderBackend* handle_of(FlacState* state) {
    return reinterpret_cast<DecoderBackend*>(state);
}

FLAC__StreamDecoderReadStatus read_callback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* data) {
    auto* const backend = static_cast<FlacState*>(data);
    // A request for zero bytes would make read return 0, which below means the end of the stream.
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const std::int64_t n = backend->stream->read(buffer, *bytes);
    if (n < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = static_cast<size_t>(n);
    // A short read is no end: libFLAC asks again for the rest, and only a read of 0 bytes ends the
    // stream.
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_callback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    return static_cast<FlacState*>(data)->stream->seek(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                    : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tell_callback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<FlacState*>(data)->stream->tell();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_callback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
    const auto size = static_cast<FlacState*>(data)->stream->size();
    // With an unknown size libFLAC gets an error instead of a made-up length.
    if (!size) return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = *size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eof_callback(const FLAC__StreamDecoder*, void* data) {
    MediaStream* const stream = static_cast<FlacState*>(data)->stream;
    const auto size = stream->size();
    // While the size is unknown this answers false, so the end shows only when read_callback gets
    // 0 bytes.
    return size && stream->tell() >= *size;
}

// Appends one decoded block to backend->decoded as stereo floats. libFLAC calls it from inside
// process_single and also from inside seek_absolute, so the samples wait in the state until
// decode_flac_packet hands them out.
FLAC__StreamDecoderWriteStatus write_callback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* data) {
    auto* const backend = static_cast<FlacState*>(data);
    // libFLAC hands out a frame whose CRC did not match as silence; it is dropped instead.
    if (backend->frame_failed) {
        // The mark holds for one frame only; left set, it would drop the next good frame too.
        backend->frame_failed = false;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const std::uint32_t bits = frame->header.bits_per_sample;
    const std::uint32_t channels = frame->header.channels;
    // The shift below needs 1 to 32 bits, and buffer[0] needs a channel; a frame outside that adds
    // nothing.
    if (bits == 0 || bits > 32 || channels == 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // Full scale for signed samples of this width. With 16 bits the divisor is 32768, so -32768
    // becomes -1.0 and 16384 becomes 0.5. The 64-bit one keeps the shift by 31 for 32-bit samples
    // in range.
    const float scale = 1.0f / static_cast<float>(std::uint64_t{1} << (bits - 1));
    const std::uint32_t frames = frame->header.blocksize;
    const FLAC__int32* const left = buffer[0];
    // Mono plays on both sides; of more than two channels only the first two are used.
    const FLAC__int32* const right = buffer[channels >= 2 ? 1 : 0];
    FrameBuffer& out = backend->decoded;
    const std::size_t start = out.left.size();
    out.left.resize(start + frames);
    out.right.resize(start + frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        out.left[start + i] = static_cast<float>(left[i]) * scale;
        out.right[start + i] = static_cast<float>(right[i]) * scale;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadata_callback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto* const backend = static_cast<FlacState*>(data);
    // The first block of each type wins. A failed seek runs through the metadata again, and
    // without these checks the values would be replaced and the tags built anew.
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && !backend->stream_info) {
        backend->stream_info = true;
        backend->rate = metadata->data.stream_info.sample_rate;
        backend->total_frames = metadata->data.stream_info.total_samples;
    } else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !backend->tags) {
        const FLAC__StreamMetadata_VorbisComment& comments = metadata->data.vorbis_comment;
        TagSet tags;
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
            const FLAC__StreamMetadata_VorbisComment_Entry& entry = comments.comments[i];
            if (entry.entry == nullptr) continue;
            // The entry's length bounds the text, so nothing here relies on a terminating null.
            tags.push_back(vorbis_comment_tag(
                std::string_view(reinterpret_cast<const char*>(entry.entry), entry.length)));
        }
        // Set even when the block held no comments, so a later block does not take its place.
        backend->tags = std::move(tags);
    }
}

// libFLAC reports the mismatch before it hands the same frame to write_callback, which reads the
// mark there. Other errors leave no mark.
void error_callback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
        static_cast<FlacState*>(data)->frame_failed = true;
}

// Also cleans up after an open that failed halfway, so the decoder may be null or not initialised
// yet.
void close_flac(DecoderBackend* handle) {
    FlacState* const backend = state_of(handle);
    if (backend->decoder != nullptr) {
        FLAC__stream_decoder_finish(backend->decoder);
        FLAC__stream_decoder_delete(backend->decoder);
    }
    delete backend;
}

bool at_end(const FlacState* backend) {
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(backend->decoder);
    // The comparison relies on the order of libFLAC's enum: the states from OGG_ERROR on are those
    // in which decoding cannot go on, such as a seek error or an abort.
    return state == FLAC__STREAM_DECODER_END_OF_STREAM || state >= FLAC__STREAM_DECODER_OGG_ERROR;
}

// Returns a backend that the caller releases with close_flac, or null with everything freed. It
// reads up to the end of the metadata, so the first decode call starts at the first audio frame.
DecoderBackend* open_flac(MediaStream& stream, const SongProbe&, StreamInfo& info) {
    auto* const backend = new FlacState;
    backend->stream = &stream;
    backend->decoder = FLAC__stream_decoder_new();
    if (backend->decoder == nullptr) {
        close_flac(handle_of(backend));
        return nullptr;
    }
    // Both settings have to come before init_stream; libFLAC refuses them afterwards. STREAMINFO
    // is reported by default, Vorbis comments only on request.
    FLAC__stream_decoder_set_md5_checking(backend->decoder, false);
    FLAC__stream_decoder_set_metadata_respond(backend->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_stream(
        backend->decoder, read_callback, seek_callback, tell_callback, length_callback, eof_callback,
        write_callback, metadata_callback, error_callback, backend);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(backend->decoder) || !backend->stream_info ||
        backend->rate == 0) {
        close_flac(handle_of(backend));
        return nullptr;
    }
    info.rate = backend->rate;
    // STREAMINFO uses 0 for an unknown length, and that 0 is passed on as it is.
    info.frames = backend->total_frames;
    info.tags = backend->tags;
    return handle_of(backend);
}

// Appends at most one block to out. Samples left by a seek go first, without touching the decoder,
// because the frame the seek landed in has been read already.
PacketResult decode_flac_packet(DecoderBackend* handle, FrameBuffer& out) {
    FlacState* const backend = state_of(handle);
    if (backend->decoded.frames() == 0) {
        if (at_end(backend)) return PacketResult::end;
        if (!FLAC__stream_decoder_process_single(backend->decoder)) return PacketResult::end;
        // A call can succeed without samples, for example when write_callback dropped the frame.
        // That is reported as skipped, so that the caller can go on with the next packet.
        if (backend->decoded.frames() == 0) return at_end(backend) ? PacketResult::end : PacketResult::skipped;
    }
    if (out.frames() == 0) {
        // An empty out takes over the buffers without copying samples.
        std::swap(out, backend->decoded);
    } else {
        out.left.insert(out.left.end(), backend->decoded.left.begin(), backend->decoded.left.end());
        out.right.insert(out.right.end(), backend->decoded.right.begin(), backend->decoded.right.end());
    }
    backend->decoded.clear();
    return PacketResult::decoded;
}

// Counts from the current position and leaves the decoder at the end, so a seek is needed before
// decoding again. Ten blocks of 4096 and a last one of 1000 give 41960.
std::uint64_t count_flac_frames(DecoderBackend* handle) {
    FlacState* const backend = state_of(handle);
    // Frames are skipped, not decoded; a call that ends at the end of the
    // stream found no frame, whatever blocksize the last one left behind.
    std::uint64_t frames = 0;
    while (!at_end(backend)) {
        if (!FLAC__stream_decoder_skip_single_frame(backend->decoder) || at_end(backend)) break;
        frames += FLAC__stream_decoder_get_blocksize(backend->decoder);
    }
    return frames;
}

// On success the position is exactly the frame asked for: libFLAC cuts the landing block so that
// its first sample is the target, and write_callback has stored it in decoded by the time the call
// returns.
std::optional<std::uint64_t> seek_flac(DecoderBackend* handle, std::uint64_t frame) {
    FlacState* const backend = state_of(handle);
    backend->decoded.clear();
    // A mark left from before the seek would make write_callback drop the landing frame.
    backend->frame_failed = false;
    if (FLAC__stream_decoder_seek_absolute(backend->decoder, frame)) return frame;
    // A failed seek leaves the decoder lost: start again from the beginning.
    backend->decoded.clear();
    FLAC__stream_decoder_flush(backend->decoder);
    // Reset also rewinds the stream through seek_callback and expects metadata next, so the
    // metadata has to be read through before audio can follow.
    FLAC__stream_decoder_reset(backend->decoder);
    FLAC__stream_decoder_process_until_end_of_metadata(backend->decoder);
    return std::nullopt;
}

} // namespace

const DecoderFunctions FLAC_DECODER = {
    "flac", open_flac, close_flac, decode_flac_packet, count_flac_frames, seek_flac,
};
