/*
 * Both ends share one core through a shared_ptr and touch its queue, sender count and receiver
 * flag only under its lock. A send moves its item to the back and wakes the receiver, which takes
 * from the front. Each end learns through the core that the other has gone: a count of zero ends
 * the receiver's wait, and a cleared flag makes sends fail.
 */
#pragma once
// An unbounded first-in-first-out channel with many senders and one receiver.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

template <typename T>
struct ChannelCore {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {
        std::lock_guard guard(core_->lock);
        ++core_->senders;
    }
    Sender(const Sender& other) : Sender(other.core_) {}
    // The count stays as it is: the new object takes over the old one's share, and the emptied
    // core_ makes the old destructor return early.
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
        if (!core_) return;
        {
            std::lock_guard guard(core_->lock);
            --core_->senders;
        }
        // Wakes a receiver that waits on an empty queue, so that it sees a count of zero at once
        // instead of sitting out its timeout.
        core_->ready.notify_all();
    }
    // False when the receiver is gone.
    bool send(T item) const {
        {
            std::lock_guard guard(core_->lock);
            if (!core_->receiver_alive) return false;
            core_->items.push_back(std::move(item));
        }
        core_->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<ChannelCore<T>> core_;
};

enum class ReceiveStatus { item, timeout, disconnected };

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!core_) return;
        std::lock_guard guard(core_->lock);
        core_->receiver_alive = false;
        core_->items.clear(); // what is still queued is dropped with the channel
    }
    // Waits at most `timeout` for an item; disconnected when no sender is left.
    ReceiveStatus receive(T& out, std::chrono::milliseconds timeout) {
        std::unique_lock guard(core_->lock);
        core_->ready.wait_for(guard, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
        // Items go before the sender count: with two queued and no sender left, two calls return
        // item and the third disconnected.
        if (!core_->items.empty()) {
            out = std::move(core_->items.front());
            core_->items.pop_front();
            return ReceiveStatus::item;
        }
        return core_->senders == 0 ? ReceiveStatus::disconnected : ReceiveStatus::timeout;
    }

private:
    std::shared_ptr<ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}
