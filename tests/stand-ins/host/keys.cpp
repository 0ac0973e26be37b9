#include "keys.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "no_throw.h"

namespace palvohook {
namespace {

constexpr auto UNREGISTER_BOUND = std::chrono::milliseconds(2000);

struct Keys {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PalvohookKeyHandler> handlers;
    std::deque<KeyEvent> queue;
    bool thread_started = false;
    std::thread::id thread;
    bool delivering = false;                  // an event is out of the queue, not yet handed to all
    PalvohookKeyHandler calling = nullptr;    // the handler being called right now
    std::set<std::uint32_t> down;
    std::uint64_t calls = 0;
};

// Never destroyed: the detached key thread waits on it until the process ends.
Keys& keys() {
    static Keys* value = new Keys;
    return *value;
}

bool registered(const Keys& k, PalvohookKeyHandler handler) {
    return std::find(k.handlers.begin(), k.handlers.end(), handler) != k.handlers.end();
}

void deliver(Keys& k, std::unique_lock<std::mutex>& lock, const KeyEvent& event) {
    // Handlers may come and go during the calls: each is checked right before
    // its call, under the lock that unregistering takes.
    const std::vector<PalvohookKeyHandler> snapshot = k.handlers;
    for (PalvohookKeyHandler handler : snapshot) {
        if (!registered(k, handler)) continue;
        k.calling = handler;
        lock.unlock();
        handler(event.vk, event.repeats, event.scan, event.extended, event.with_alt, event.was_down, event.is_up);
        lock.lock();
        k.calling = nullptr;
        ++k.calls;
        k.changed.notify_all();
    }
}

void key_thread() {
    Keys& k = keys();
    std::unique_lock lock(k.lock);
    k.thread = std::this_thread::get_id();
    for (;;) {
        k.changed.wait(lock, [&] { return !k.queue.empty(); });
        const KeyEvent event = k.queue.front();
        k.queue.pop_front();
        k.delivering = true;
        guarded([&] { deliver(k, lock, event); });
        if (!lock.owns_lock()) lock.lock();
        k.calling = nullptr;
        k.delivering = false;
        k.changed.notify_all();
    }
}

bool is_alt(std::uint32_t vk) {
    return vk == 0x12 || vk == 0xA4 || vk == 0xA5;
}

// Keys a keyboard reports with the extended flag: the navigation block, the
// right-hand Ctrl and Alt, the Windows keys, numpad divide and Num Lock.
bool is_extended(std::uint32_t vk) {
    return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0xA3 || vk == 0xA5 || vk == 0x5B ||
           vk == 0x5C || vk == 0x6F || vk == 0x90;
}

bool any_alt_down(const Keys& k) {
    return std::any_of(k.down.begin(), k.down.end(), is_alt);
}

} // namespace

void register_key_handler(PalvohookKeyHandler handler) {
    Keys& k = keys();
    std::lock_guard guard(k.lock);
    if (handler != nullptr && !registered(k, handler)) k.handlers.push_back(handler);
}

void unregister_key_handler(PalvohookKeyHandler handler) {
    Keys& k = keys();
    std::unique_lock lock(k.lock);
    std::erase(k.handlers, handler);
    if (std::this_thread::get_id() == k.thread) return;
    // A call already running is the plug-in's code: it must be over before
    // the plug-in may be unloaded.
    k.changed.wait_for(lock, UNREGISTER_BOUND, [&] { return k.calling != handler; });
}

bool queue_key(const KeyEvent& event) {
    Keys& k = keys();
    std::lock_guard guard(k.lock);
    if (!k.thread_started) {
        k.thread_started = guarded(false, [] {
            std::thread(key_thread).detach();
            return true;
        });
        if (!k.thread_started) return false;
    }
    k.queue.push_back(event);
    k.changed.notify_all();
    return true;
}

bool key_down(std::uint32_t vk) {
    KeyEvent event;
    {
        Keys& k = keys();
        std::lock_guard guard(k.lock);
        event.vk = vk;
        event.was_down = k.down.contains(vk) ? 1 : 0;
        k.down.insert(vk);
        event.with_alt = any_alt_down(k) ? 1 : 0;
        event.extended = is_extended(vk) ? 1 : 0;
    }
    return queue_key(event);
}

bool key_up(std::uint32_t vk) {
    KeyEvent event;
    {
        Keys& k = keys();
        std::lock_guard guard(k.lock);
        k.down.erase(vk);
        event.vk = vk;
        event.was_down = 1;
        event.is_up = 1;
        event.with_alt = any_alt_down(k) ? 1 : 0;
        event.extended = is_extended(vk) ? 1 : 0;
    }
    return queue_key(event);
}

bool wait_keys_delivered(std::uint32_t timeout_ms) {
    Keys& k = keys();
    std::unique_lock lock(k.lock);
    return k.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return k.queue.empty() && !k.delivering; });
}

std::size_t key_handler_count() {
    Keys& k = keys();
    std::lock_guard guard(k.lock);
    return k.handlers.size();
}

std::uint64_t key_calls() {
    Keys& k = keys();
    std::lock_guard guard(k.lock);
    return k.calls;
}

void reset_keys() {
    Keys& k = keys();
    std::lock_guard guard(k.lock);
    k.down.clear();
    k.calls = 0;
}

} // namespace palvohook
