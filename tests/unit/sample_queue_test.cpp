#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "sample_queue.h"

namespace {

std::vector<std::int16_t> contents(const SampleQueue& queue) {
    std::vector<std::int16_t> out(queue.size());
    EXPECT_EQ(queue.copy_out(0, out.data(), out.size()), out.size());
    return out;
}

std::vector<std::int16_t> run(std::int16_t first, std::size_t count) {
    std::vector<std::int16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>(first + i);
    return values;
}

// Random operations against std::deque: the ring wraps and grows while wrapped.
TEST(SampleQueue, BehavesLikeADeque) {
    std::mt19937 random(7);
    SampleQueue queue;
    std::deque<std::int16_t> model;
    std::int16_t next = 1;
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = random() % 6;
        const std::size_t n = random() % 3000;
        if (op <= 1) {
            const std::vector<std::int16_t> values = run(next, n);
            next = static_cast<std::int16_t>(next + n);
            queue.push_back(values);
            model.insert(model.end(), values.begin(), values.end());
        } else if (op == 2) {
            queue.push_back_zeros(n);
            model.insert(model.end(), n, 0);
        } else if (op == 3) {
            queue.pop_front(n);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(n, model.size())));
        } else if (op == 4) {
            const std::size_t keep = model.size() - std::min(n, model.size()) / 2;
            queue.truncate(keep);
            model.resize(keep);
        } else {
            const std::size_t from = model.empty() ? 0 : random() % (model.size() + 10);
            std::vector<std::int16_t> out(n, 0x7777);
            const std::size_t copied = queue.copy_out(from, out.data(), n);
            const std::size_t expected = from >= model.size() ? 0 : std::min(n, model.size() - from);
            ASSERT_EQ(copied, expected);
            for (std::size_t i = 0; i < copied; ++i) ASSERT_EQ(out[i], model[from + i]) << step;
            for (std::size_t i = copied; i < n; ++i) ASSERT_EQ(out[i], 0x7777); // nothing beyond
        }
        ASSERT_EQ(queue.size(), model.size());
        if (!model.empty()) {
            ASSERT_EQ(queue[0], model.front());
            ASSERT_EQ(queue[model.size() - 1], model.back());
        }
    }
    EXPECT_EQ(contents(queue), std::vector<std::int16_t>(model.begin(), model.end()));
}

TEST(SampleQueue, CopiesAndReleases) {
    SampleQueue queue;
    queue.push_back(run(1, 5000));
    queue.pop_front(3000);
    queue.push_back(run(9000, 3000)); // wraps
    const SampleQueue copy = queue;
    EXPECT_EQ(contents(copy), contents(queue));
    SampleQueue moved = std::move(queue);
    EXPECT_EQ(contents(moved), contents(copy));
    moved.release();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.capacity(), 0u);
    std::int16_t out = 5;
    EXPECT_EQ(moved.copy_out(0, &out, 1), 0u);
    moved.push_back(run(3, 2));
    EXPECT_EQ(contents(moved), run(3, 2));
}

// The storage follows what the queue holds, a chunk at most on either end;
// what it frees stays as spares for its next pushes until they are taken, and
// spares handed in are used before anything new is made.
TEST(SampleQueue, StorageFollowsWhatItHolds) {
    constexpr std::size_t CHUNK = SampleQueue::CHUNK_SAMPLES;
    const auto chunks_for = [&](std::size_t samples) { return (samples + CHUNK - 1) / CHUNK + 1; };
    SampleQueue queue;
    SampleQueue::Chunks taken;
    // A listened queue at steady state: a block in at the end, as much history out at the front.
    const std::vector<std::int16_t> block = run(1, 2230);
    for (int i = 0; i < 2000; ++i) {
        queue.push_back(block);
        if (queue.size() > 1536000) queue.pop_front(block.size());
        queue.take_spares(0, taken);
        ASSERT_LE(queue.capacity(), chunks_for(queue.size()) * CHUNK) << i;
        taken.clear();
    }
    // A cut keeps the chunks as spares; the next pushes use them.
    const std::size_t before = queue.capacity();
    queue.truncate(queue.size() / 4);
    EXPECT_EQ(queue.capacity(), before);
    EXPECT_EQ(queue.chunks_wanted(before - queue.size() - CHUNK), 0u);
    queue.take_spares(1, taken);
    EXPECT_LE(queue.capacity(), chunks_for(queue.size()) * CHUNK + CHUNK);
    EXPECT_FALSE(taken.empty());

    // Spares handed in: pushing within them makes no chunk of its own.
    SampleQueue fresh;
    EXPECT_EQ(fresh.chunks_wanted(3 * CHUNK), 3u);
    SampleQueue::Chunks given = SampleQueue::make_chunks(3);
    std::vector<const std::int16_t*> addresses;
    for (const auto& chunk : given) addresses.push_back(chunk.get());
    fresh.add_spares(given);
    EXPECT_TRUE(given.empty());
    EXPECT_EQ(fresh.chunks_wanted(3 * CHUNK), 0u);
    fresh.push_back(run(5, 3 * CHUNK));
    EXPECT_EQ(fresh.capacity(), 3 * CHUNK);
    SampleQueue::Chunks back;
    fresh.pop_front(3 * CHUNK);
    fresh.take_spares(0, back);
    ASSERT_EQ(back.size(), 3u);
    for (const auto& chunk : back) EXPECT_NE(std::find(addresses.begin(), addresses.end(), chunk.get()), addresses.end());
    EXPECT_EQ(fresh.capacity(), 0u);
}

} // namespace
