#include "player.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// PLAYER_THREAD: the parker of the registered player thread.
struct Parker {
    std::mutex lock;
    std::condition_variable wake;
    bool token = false;
    bool registered = false;
};

Parker& player_parker() {
    // Never destroyed: threads may still use it while the process ends.
    static Parker& parker = *new Parker;
    return parker;
}

void park_for(std::chrono::milliseconds timeout) {
    Parker& parker = player_parker();
    std::unique_lock guard(parker.lock);
    parker.wake.wait_for(guard, timeout, [&] { return parker.token; });
    parker.token = false;
}

} // namespace

void wake_player_thread() {
    Parker& parker = player_parker();
    {
        std::lock_guard guard(parker.lock);
        if (!parker.registered) return;
        parker.token = true;
    }
    parker.wake.notify_all();
}

void player_loop(const std::atomic<bool>& stop) {
    {
        std::lock_guard guard(player_parker().lock);
        player_parker().registered = true;
    }
    while (!stop.load()) park_for(std::chrono::milliseconds(500));
}
