/*
 * Keeps samples in fixed chunks and passes whole chunks between the list in use and the spares, so
 * stored samples never move. Positions count from the start of the first chunk: sample i lies at
 * head_ + i, where the quotient by CHUNK picks the chunk and the remainder the slot. Pushes fill
 * the last chunk and then draw on the spares; pops and truncation give emptied chunks back to
 * them. Nothing here takes a lock, so callers must keep other threads out during a change.
 */
#include "sample_queue.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr std::size_t CHUNK = SampleQueue::CHUNK_SAMPLES;

// Rounds up: 0 samples need no chunk, 8192 need one and 8193 need two.
std::size_t chunks_for(std::size_t samples) {
    return (samples + CHUNK - 1) / CHUNK;
}

void move_into(SampleQueue::Chunks& to, SampleQueue::Chunks& from, std::size_t first, std::size_t last) {
    to.insert(to.end(), std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(first)),
              std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(last)));
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(first), from.begin() + static_cast<std::ptrdiff_t>(last));
}

} // namespace

SampleQueue::SampleQueue(const SampleQueue& other) {
    *this = other;
}

// The copy starts at slot 0 whatever the source's head_ is, and leaves out its spares. From a
// head_ of 8000, 400 samples come over in runs of 192 and 208.
SampleQueue& SampleQueue::operator=(const SampleQueue& other) {
    if (this == &other) return *this;
    release();
    reserve(other.size_);
    std::size_t at = other.head_;
    std::size_t left = other.size_;
    while (left > 0) {
        const std::size_t n = std::min(left, CHUNK - at % CHUNK);
        push_back(std::span(other.chunks_[at / CHUNK].get() + at % CHUNK, n));
        at += n;
        left -= n;
    }
    return *this;
}

SampleQueue::SampleQueue(SampleQueue&& other) noexcept
    : chunks_(std::move(other.chunks_)), spares_(std::move(other.spares_)), head_(std::exchange(other.head_, 0)),
      size_(std::exchange(other.size_, 0)) {
    other.chunks_.clear();
    other.spares_.clear();
}

SampleQueue& SampleQueue::operator=(SampleQueue&& other) noexcept {
    if (this == &other) return *this;
    chunks_ = std::move(other.chunks_);
    spares_ = std::move(other.spares_);
    head_ = std::exchange(other.head_, 0);
    size_ = std::exchange(other.size_, 0);
    // Cleared lists and zeroed counts leave the source an empty queue that can be filled again.
    other.chunks_.clear();
    other.spares_.clear();
    return *this;
}

SampleQueue::Chunk SampleQueue::next_chunk() {
    if (!spares_.empty()) {
        Chunk chunk = std::move(spares_.back());
        spares_.pop_back();
        return chunk;
    }
    return std::make_unique_for_overwrite<std::int16_t[]>(CHUNK);
}

// size_ rises only after the last copy, so an allocation that throws midway leaves the queue's
// samples as they were.
void SampleQueue::push_back(std::span<const std::int16_t> samples) {
    std::size_t tail = head_ + size_;
    std::size_t done = 0;
    while (done < samples.size()) {
        // The tail stands just past the last chunk, or there is no chunk yet.
        if (tail / CHUNK == chunks_.size()) chunks_.push_back(next_chunk());
        const std::size_t n = std::min(samples.size() - done, CHUNK - tail % CHUNK);
        std::memcpy(chunks_[tail / CHUNK].get() + tail % CHUNK, samples.data() + done, n * sizeof(std::int16_t));
        done += n;
        tail += n;
    }
    size_ += samples.size();
}

void SampleQueue::push_back_zeros(std::size_t count) {
    std::size_t tail = head_ + size_;
    std::size_t done = 0;
    while (done < count) {
        if (tail / CHUNK == chunks_.size()) chunks_.push_back(next_chunk());
        const std::size_t n = std::min(count - done, CHUNK - tail % CHUNK);
        // A chunk arrives uninitialised or with old samples in it, so the silence has to be
        // written.
        std::memset(chunks_[tail / CHUNK].get() + tail % CHUNK, 0, n * sizeof(std::int16_t));
        done += n;
        tail += n;
    }
    size_ += count;
}

void SampleQueue::pop_front(std::size_t count) {
    count = std::min(count, size_);
    if (count == 0) return;
    size_ -= count;
    // Once empty, even a partly read chunk becomes a spare and the next push starts at slot 0.
    if (size_ == 0) {
        move_into(spares_, chunks_, 0, chunks_.size());
        head_ = 0;
        return;
    }
    // With head_ at 8000 and 1000 samples held, a pop of 500 brings head_ to 8500: one chunk goes
    // to the spares and head_ ends at 308.
    head_ += count;
    move_into(spares_, chunks_, 0, head_ / CHUNK);
    head_ %= CHUNK;
}

void SampleQueue::truncate(std::size_t count) {
    if (count >= size_) return;
    size_ = count;
    if (size_ == 0) head_ = 0;
    const std::size_t keep = size_ == 0 ? 0 : chunks_for(head_ + size_);
    move_into(spares_, chunks_, keep, chunks_.size());
}

void SampleQueue::release() {
    // Swapping with an empty list also frees the list's own memory, which clear() would keep.
    Chunks().swap(chunks_);
    Chunks().swap(spares_);
    head_ = 0;
    size_ = 0;
}

void SampleQueue::reserve(std::size_t count) {
    if (count <= size_) return;
    // The slots already read in the first chunk take up room too, so head_ is counted in.
    const std::size_t needed = chunks_for(head_ + count);
    make_room_for_chunks(needed);
    while (chunks_.size() + spares_.size() < needed)
        spares_.push_back(std::make_unique_for_overwrite<std::int16_t[]>(CHUNK));
}

std::size_t SampleQueue::copy_out(std::size_t from, std::int16_t* out, std::size_t count) const {
    // Also keeps `size_ - from` below from wrapping around.
    if (from >= size_) return 0;
    count = std::min(count, size_ - from);
    std::size_t at = head_ + from;
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = std::min(count - done, CHUNK - at % CHUNK);
        std::memcpy(out + done, chunks_[at / CHUNK].get() + at % CHUNK, n * sizeof(std::int16_t));
        done += n;
        at += n;
    }
    return count;
}

std::size_t SampleQueue::chunks_wanted(std::size_t samples) const {
    const std::size_t needed = chunks_for(head_ + size_ + samples);
    const std::size_t have = chunks_.size() + spares_.size();
    return needed > have ? needed - have : 0;
}

void SampleQueue::add_spares(Chunks& chunks) {
    // Null entries are skipped because next_chunk hands out a spare without checking it.
    for (Chunk& chunk : chunks)
        if (chunk) spares_.push_back(std::move(chunk));
    chunks.clear();
}

void SampleQueue::take_spares(std::size_t keep, Chunks& into) {
    if (spares_.size() > keep) move_into(into, spares_, keep, spares_.size());
}

// A chunk can pass from either list to the other, so each needs room for all of them.
void SampleQueue::make_room_for_chunks(std::size_t chunks) {
    chunks_.reserve(chunks);
    spares_.reserve(chunks);
}

SampleQueue::Chunks SampleQueue::make_chunks(std::size_t count) {
    Chunks chunks;
    chunks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) chunks.push_back(std::make_unique_for_overwrite<std::int16_t[]>(CHUNK));
    return chunks;
}
