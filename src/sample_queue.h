#pragma once
// A station's audio queue: a double-ended queue of 16-bit samples kept in one
// ring of storage, so that any range of it is at most two contiguous pieces
// and a copy out of it is at most two memcpy calls (the game's audio threads
// copy from it while they hold the station's mutex).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class SampleQueue {
public:
    SampleQueue() = default;
    SampleQueue(const SampleQueue& other);
    SampleQueue& operator=(const SampleQueue& other);
    SampleQueue(SampleQueue&& other) noexcept;
    SampleQueue& operator=(SampleQueue&& other) noexcept;
    ~SampleQueue() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    std::int16_t operator[](std::size_t index) const { return ring_[(head_ + index) & (capacity_ - 1)]; }

    void push_back(std::span<const std::int16_t> samples);
    void push_back_zeros(std::size_t count);
    // Removes the first `count` samples (all of them when there are fewer).
    void pop_front(std::size_t count);
    // Keeps only the first `count` samples.
    void truncate(std::size_t count);
    // Empties the queue and gives its storage back.
    void release();
    // Makes room for `count` samples in all: pushing up to that many then never
    // moves the queue to new storage.
    void reserve(std::size_t count);
    // Copies up to `count` samples from sample `from` on into `out`; gives the number copied.
    std::size_t copy_out(std::size_t from, std::int16_t* out, std::size_t count) const;

private:
    void grow_for(std::size_t extra);

    std::unique_ptr<std::int16_t[]> ring_;
    std::size_t capacity_ = 0; // 0 or a power of two
    std::size_t head_ = 0;     // ring index of sample 0
    std::size_t size_ = 0;
};
