// MPEG audio layer III through mpg123, read through the song's MediaStream.
#include <mpg123.h>

#include <cstdio>
#include <mutex>

#include "decode.h"

namespace {

// The backend's state behind the table's opaque DecoderBackend.
struct Mp3State {
    mpg123_handle* handle = nullptr;
    MediaStream* stream = nullptr;
    int channels = 0;
};

Mp3State* state_of(DecoderBackend* handle) {
    return reinterpret_cast<Mp3State*>(handle);
}

DecoderBackend* handle_of(Mp3State* state) {
    return reinterpret_cast<DecoderBackend*>(state);
}

// Before mpg123 1.27 the library had to be set up once per process.
void initialise_library() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_ssize_t read_callback(void* handle, void* buffer, size_t size) {
    const std::int64_t n = static_cast<MediaStream*>(handle)->read(buffer, size);
    return static_cast<mpg123_ssize_t>(n);
}

off_t seek_callback(void* handle, off_t offset, int whence) {
    auto* const stream = static_cast<MediaStream*>(handle);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<std::int64_t>(stream->tell());
    } else if (whence == SEEK_END) {
        const auto size = stream->size();
        if (!size) return -1;
        base = static_cast<std::int64_t>(*size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    const std::int64_t target = base + static_cast<std::int64_t>(offset);
    if (target < 0 || !stream->seek(static_cast<std::uint64_t>(target))) return -1;
    return static_cast<off_t>(target);
}

// Handles of closed songs, set up already, for the next songs to open. A new
// handle asks the processor what it can do (cpuid), which under a hypervisor
// costs more than the rest of opening a song; the song reading opens
// thousands in a row. mpg123_close resets a handle's stream state completely.
constexpr std::size_t SPARE_HANDLES = 2;

struct SpareHandles {
    std::mutex lock;
    mpg123_handle* handles[SPARE_HANDLES] = {};
    std::size_t count = 0;
};

SpareHandles& spare_handles() {
    // Never destroyed: a song may be closed while the process ends.
    static SpareHandles& spares = *new SpareHandles;
    return spares;
}

void set_up_handle(mpg123_handle* h) {
    // Nothing trimmed for the encoder's delay and padding; our own probe read the ID3v2 tag.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
    // As far as our own probe looks for the first frame.
    mpg123_param(h, MPG123_RESYNC_LIMIT, 65536, 0.0);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
}

// A spare handle, or a new one set up; null when none can be made.
mpg123_handle* take_handle() {
    SpareHandles& spares = spare_handles();
    {
        std::lock_guard guard(spares.lock);
        if (spares.count > 0) return spares.handles[--spares.count];
    }
    initialise_library();
    mpg123_handle* const h = mpg123_new(nullptr, nullptr);
    if (h != nullptr) set_up_handle(h);
    return h;
}

void give_back_handle(mpg123_handle* h) {
    mpg123_close(h);
    SpareHandles& spares = spare_handles();
    {
        std::lock_guard guard(spares.lock);
        if (spares.count < SPARE_HANDLES) {
            spares.handles[spares.count++] = h;
            return;
        }
    }
    mpg123_delete(h);
}

void close_mp3(DecoderBackend* handle) {
    Mp3State* const backend = state_of(handle);
    if (backend->handle != nullptr) give_back_handle(backend->handle);
    delete backend;
}

DecoderBackend* open_mp3(MediaStream& stream, const SongProbe& probe, StreamInfo& info) {
    auto* const backend = new Mp3State;
    backend->stream = &stream;
    backend->handle = take_handle();
    mpg123_handle* const h = backend->handle;
    const auto fail = [&] {
        close_mp3(handle_of(backend));
        return nullptr;
    };
    if (h == nullptr) return fail();
    if (mpg123_replace_reader_handle(h, read_callback, seek_callback, nullptr) != MPG123_OK) return fail();
    if (mpg123_open_handle(h, &stream) != MPG123_OK) return fail();
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
        return fail();
    // mpg123 reads layers I and II as well; only layer III is ours to play.
    mpg123_frameinfo2 frame{};
    if (mpg123_info2(h, &frame) != MPG123_OK || frame.layer != 3) return fail();
    backend->channels = channels;
    info.rate = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    // Without a frame-count header mpg123's length is an estimate from the
    // file's size, although it calls it accurate: then it is counted instead.
    if (probe.mpeg_frame_count) {
        const off_t length = mpg123_length(h);
        info.frames = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    }
    return handle_of(backend);
}

PacketResult decode_mp3_packet(DecoderBackend* handle, FrameBuffer& out) {
    Mp3State* const backend = state_of(handle);
    off_t frame_number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(backend->handle, &frame_number, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(backend->handle, &rate, &channels, &encoding) != MPG123_OK) return PacketResult::end;
        backend->channels = channels;
        return PacketResult::decoded;
    }
    if (result != MPG123_OK) return PacketResult::end;
    const auto* const samples = reinterpret_cast<const float*>(audio);
    const std::size_t channels = backend->channels > 0 ? static_cast<std::size_t>(backend->channels) : 1;
    const std::size_t frames = bytes / sizeof(float) / channels;
    const std::size_t start = out.left.size();
    out.left.resize(start + frames);
    out.right.resize(start + frames);
    float* const left = out.left.data() + start;
    float* const right = out.right.data() + start;
    const std::size_t second = channels >= 2 ? 1 : 0;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = samples[i * channels];
        right[i] = samples[i * channels + second];
    }
    return PacketResult::decoded;
}

std::uint64_t count_mp3_frames(DecoderBackend* handle) {
    Mp3State* const backend = state_of(handle);
    // mpg123_scan reads every frame header from the start without decoding.
    if (mpg123_scan(backend->handle) != MPG123_OK) return 0;
    const off_t length = mpg123_length(backend->handle);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

std::optional<std::uint64_t> seek_mp3(DecoderBackend* handle, std::uint64_t frame) {
    Mp3State* const backend = state_of(handle);
    const off_t reached = mpg123_seek(backend->handle, static_cast<off_t>(frame), SEEK_SET);
    if (reached >= 0) return static_cast<std::uint64_t>(reached);
    mpg123_seek(backend->handle, 0, SEEK_SET);
    return std::nullopt;
}

} // namespace

const DecoderFunctions MP3_DECODER = {
    "mp3", open_mp3, close_mp3, decode_mp3_packet, count_mp3_frames, seek_mp3,
};
