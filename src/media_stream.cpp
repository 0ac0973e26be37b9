/*
 * Reads a file through one buffer, so that small reads share a system call while large ones skip
 * the copy. Reading and seeking keep one rule between them: position_ equals file_offset_ - end_ +
 * begin_. An empty buffer therefore means that the file stands at position_.
 */
#include "media_stream.h"

#include <algorithm>
#include <cstring>

// Null when the file cannot be opened. Otherwise the stream owns the handle, and its destructor
// closes it.
std::unique_ptr<MediaStream> MediaStream::open(const std::filesystem::path& path) {
    auto file = platform::open_read(path);
    if (!file) return nullptr;
    return std::unique_ptr<MediaStream>(new MediaStream(*file));
}

MediaStream::MediaStream(platform::ReadFile file)
    : file_(file), buffer_(std::make_unique_for_overwrite<unsigned char[]>(SONG_READ_BUFFER_BYTES)) {}

MediaStream::~MediaStream() {
    platform::close_file(file_);
}

// Loops until `size` bytes are copied, so a short count means the end or an error. An error after
// some bytes returns their count, and -1 comes only when nothing was read.
std::int64_t MediaStream::read(void* destination, std::size_t size) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < size) {
        if (begin_ == end_) {
            // Large reads go straight to the file; small ones through the buffer.
            if (size - done >= SONG_READ_BUFFER_BYTES) {
                const std::int64_t n = platform::read_some(file_, out + done, size - done);
                if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
                if (n == 0) break;
                done += static_cast<std::size_t>(n);
                position_ += static_cast<std::uint64_t>(n);
                file_offset_ = position_;
                // The buffer is marked empty: its old bytes no longer lie just before
                // file_offset_, which seek counts back from.
                begin_ = end_ = 0;
                continue;
            }
            const std::int64_t n = platform::read_some(file_, buffer_.get(), SONG_READ_BUFFER_BYTES);
            if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
            if (n == 0) break;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
            file_offset_ = position_ + static_cast<std::uint64_t>(n);
        }
        const std::size_t take = std::min(size - done, end_ - begin_);
        std::memcpy(out + done, buffer_.get() + begin_, take);
        begin_ += take;
        done += take;
        position_ += take;
    }
    return static_cast<std::int64_t>(done);
}

// A short read still moves the position by the bytes it got.
bool MediaStream::read_exact(void* destination, std::size_t size) {
    return read(destination, size) == static_cast<std::int64_t>(size);
}

bool MediaStream::seek(std::uint64_t offset) {
    // Within the buffered bytes: no system call.
    const std::uint64_t buffer_start = file_offset_ - end_;
    // With 16384 bytes buffered from offset 0, seeking to 100 only sets begin_ to 100. The offset
    // just past the buffer counts too: begin_ then equals end_ and the next read refills.
    if (end_ > 0 && offset >= buffer_start && offset <= file_offset_) {
        begin_ = static_cast<std::size_t>(offset - buffer_start);
        position_ = offset;
        return true;
    }
    // On failure the buffer and position stay as they were.
    if (!platform::seek_to(file_, offset)) return false;
    begin_ = end_ = 0;
    position_ = file_offset_ = offset;
    return true;
}

// Asked of the file once and then remembered, so later growth is not seen.
std::optional<std::uint64_t> MediaStream::size() {
    if (!size_) size_ = platform::file_size(file_);
    return size_;
}
