#include "sample_queue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {
constexpr std::size_t MIN_CAPACITY = 4096;
}

SampleQueue::SampleQueue(const SampleQueue& other) {
    *this = other;
}

SampleQueue& SampleQueue::operator=(const SampleQueue& other) {
    if (this == &other) return *this;
    release();
    if (other.size_ == 0) return *this;
    grow_for(other.size_);
    other.copy_out(0, ring_.get(), other.size_);
    size_ = other.size_;
    return *this;
}

SampleQueue::SampleQueue(SampleQueue&& other) noexcept
    : ring_(std::move(other.ring_)), capacity_(std::exchange(other.capacity_, 0)),
      head_(std::exchange(other.head_, 0)), size_(std::exchange(other.size_, 0)) {}

SampleQueue& SampleQueue::operator=(SampleQueue&& other) noexcept {
    if (this == &other) return *this;
    ring_ = std::move(other.ring_);
    capacity_ = std::exchange(other.capacity_, 0);
    head_ = std::exchange(other.head_, 0);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void SampleQueue::grow_for(std::size_t extra) {
    const std::size_t needed = size_ + extra;
    if (needed <= capacity_) return;
    const std::size_t capacity = std::bit_ceil(std::max(needed, MIN_CAPACITY));
    auto ring = std::make_unique_for_overwrite<std::int16_t[]>(capacity);
    copy_out(0, ring.get(), size_);
    ring_ = std::move(ring);
    capacity_ = capacity;
    head_ = 0;
}

void SampleQueue::push_back(std::span<const std::int16_t> samples) {
    if (samples.empty()) return;
    grow_for(samples.size());
    const std::size_t tail = (head_ + size_) & (capacity_ - 1);
    const std::size_t first = std::min(samples.size(), capacity_ - tail);
    std::memcpy(ring_.get() + tail, samples.data(), first * sizeof(std::int16_t));
    std::memcpy(ring_.get(), samples.data() + first, (samples.size() - first) * sizeof(std::int16_t));
    size_ += samples.size();
}

void SampleQueue::push_back_zeros(std::size_t count) {
    if (count == 0) return;
    grow_for(count);
    const std::size_t tail = (head_ + size_) & (capacity_ - 1);
    const std::size_t first = std::min(count, capacity_ - tail);
    std::memset(ring_.get() + tail, 0, first * sizeof(std::int16_t));
    std::memset(ring_.get(), 0, (count - first) * sizeof(std::int16_t));
    size_ += count;
}

void SampleQueue::pop_front(std::size_t count) {
    count = std::min(count, size_);
    if (count == 0) return;
    head_ = (head_ + count) & (capacity_ - 1);
    size_ -= count;
}

void SampleQueue::truncate(std::size_t count) {
    size_ = std::min(size_, count);
}

void SampleQueue::release() {
    ring_.reset();
    capacity_ = 0;
    head_ = 0;
    size_ = 0;
}

void SampleQueue::reserve(std::size_t count) {
    if (count > size_) grow_for(count - size_);
}

std::size_t SampleQueue::copy_out(std::size_t from, std::int16_t* out, std::size_t count) const {
    if (from >= size_) return 0;
    count = std::min(count, size_ - from);
    if (count == 0) return 0;
    const std::size_t begin = (head_ + from) & (capacity_ - 1);
    const std::size_t first = std::min(count, capacity_ - begin);
    std::memcpy(out, ring_.get() + begin, first * sizeof(std::int16_t));
    std::memcpy(out + first, ring_.get(), (count - first) * sizeof(std::int16_t));
    return count;
}
