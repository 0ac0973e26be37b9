#pragma once
// A song file opened for reading, shared with other openers for reading,
// writing and deleting, read through one buffer. Both decoders and the probe
// read the file through it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"

// Enough for a song's headers and many packets; kept small, since every open song holds one.
inline constexpr std::size_t SONG_READ_BUFFER_BYTES = 16384;

class MediaStream {
public:
    static std::unique_ptr<MediaStream> open(const std::filesystem::path& path);
    ~MediaStream();
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    // Bytes read, 0 at the end, -1 on an error.
    std::int64_t read(void* destination, std::size_t size);
    // Reads exactly `size` bytes; false at the end or on an error.
    bool read_exact(void* destination, std::size_t size);
    bool seek(std::uint64_t offset);
    std::uint64_t tell() const { return position_; }
    std::optional<std::uint64_t> size();

private:
    explicit MediaStream(platform::ReadFile file);

    platform::ReadFile file_;
    // Left unfilled when made: a stream that reads a few header bytes pays for no more.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t begin_ = 0;         // next unread byte in buffer_
    std::size_t end_ = 0;           // end of the valid bytes in buffer_
    std::uint64_t position_ = 0;    // the stream's position: the file offset of buffer_[begin_]
    std::uint64_t file_offset_ = 0; // where the file stands: just after buffer_[end_ - 1]
    std::optional<std::uint64_t> size_;
};
