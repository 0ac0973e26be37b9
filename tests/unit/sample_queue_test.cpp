#include <gtest/gtest.h>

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

} // namespace
