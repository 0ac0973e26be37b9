#pragma once
// A station's audio queue: a double-ended queue of 16-bit samples kept in
// chunks of CHUNK_SAMPLES, so that its storage follows the samples it holds
// (a chunk at most on either end beyond them), it grows without moving what
// it holds, and a copy out of it is one memcpy per chunk it touches (the
// game's audio threads copy from it while they hold the station's mutex).
//
// Chunks that the queue no longer needs stay with it as spares for its next
// pushes; whoever fills it can hand it spares made beforehand and take the
// ones it does not need, so that the chunks are made and freed outside the
// station's lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class SampleQueue {
public:
    static constexpr std::size_t CHUNK_SAMPLES = 8192; // 16 KiB, 4096 frames
    using Chunk = std::unique_ptr<std::int16_t[]>;
    using Chunks = std::vector<Chunk>;

    SampleQueue() = default;
    SampleQueue(const SampleQueue& other);
    SampleQueue& operator=(const SampleQueue& other);
    SampleQueue(SampleQueue&& other) noexcept;
    SampleQueue& operator=(SampleQueue&& other) noexcept;
    ~SampleQueue() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The samples its chunks hold, spares included.
    std::size_t capacity() const { return (chunks_.size() + spares_.size()) * CHUNK_SAMPLES; }
    std::int16_t operator[](std::size_t index) const {
        const std::size_t at = head_ + index;
        return chunks_[at / CHUNK_SAMPLES][at % CHUNK_SAMPLES];
    }

    void push_back(std::span<const std::int16_t> samples);
    void push_back_zeros(std::size_t count);
    // Removes the first `count` samples (all of them when there are fewer).
    void pop_front(std::size_t count);
    // Keeps only the first `count` samples.
    void truncate(std::size_t count);
    // Empties the queue and gives its storage back.
    void release();
    // Makes room for `count` samples in all: pushing up to that many then
    // allocates nothing.
    void reserve(std::size_t count);
    // Copies up to `count` samples from sample `from` on into `out`; gives the number copied.
    std::size_t copy_out(std::size_t from, std::int16_t* out, std::size_t count) const;

    // The chunks a push of `samples` needs beyond its spares.
    std::size_t chunks_wanted(std::size_t samples) const;
    // Chunks made beforehand, for the next pushes. Allocates nothing while the
    // queue has room for them in its lists (see make_room_for_chunks).
    void add_spares(Chunks& chunks);
    // Moves the spares beyond `keep` to `into`, for the caller to free or
    // reuse; allocates nothing while `into` has room for them.
    void take_spares(std::size_t keep, Chunks& into);
    // Room in its lists for `chunks` chunks in all, so that later pushes, pops
    // and spares handed in allocate nothing for the lists themselves.
    void make_room_for_chunks(std::size_t chunks);
    static Chunks make_chunks(std::size_t count);

private:
    Chunk next_chunk();

    Chunks chunks_;          // in order; sample 0 lies at chunks_[0][head_]
    Chunks spares_;          // empty chunks for the next pushes
    std::size_t head_ = 0;   // below CHUNK_SAMPLES
    std::size_t size_ = 0;
};
