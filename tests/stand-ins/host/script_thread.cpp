#include "script_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "no_throw.h"

namespace palvohook {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

constexpr std::uint32_t DEFAULT_RATE = 60;
constexpr std::uint32_t DEFAULT_UNREGISTER_TIMEOUT_MS = 2000;

struct Script {
    std::mutex lock;
    std::condition_variable changed; // frames, passes, registration, main's end

    // Frames: with a rate, frame = base_frame + whole periods since base_time;
    // without, base_frame alone, moved by step_frames.
    std::uint32_t rate = DEFAULT_RATE;
    std::uint64_t base_frame = 0;
    Clock::time_point base_time = Clock::now();

    void* module = nullptr;
    bool registered = false;
    bool main_running = false; // from registration until main has returned
    bool main_returned = false;
    bool unregister_timed_out = false;
    std::uint32_t register_calls = 0;
    std::uint32_t unregister_calls = 0;
    std::uint32_t unregister_timeout_ms = DEFAULT_UNREGISTER_TIMEOUT_MS;
    std::thread::id thread;

    // The script thread's progress: the frame its latest wait ended at, and
    // whether it has run the pass of that frame (it has once it waits again).
    std::uint64_t woke_at = 0;
    bool in_pass = false;
    std::uint64_t passed = 0;
    std::uint64_t passes = 0;
};

// Never destroyed: a detached script thread may still be inside it while the
// process exits.
Script& script() {
    static Script* value = new Script;
    return *value;
}

std::uint64_t frame_at(const Script& s, Clock::time_point now) {
    if (s.rate == 0 || now <= s.base_time) return s.base_frame;
    const auto elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<Nanos>(now - s.base_time).count());
    return s.base_frame + elapsed / 1'000'000'000u * s.rate + elapsed % 1'000'000'000u * s.rate / 1'000'000'000u;
}

// The instant frame `frame` (> base_frame) begins; rate must not be 0.
Clock::time_point frame_start(const Script& s, std::uint64_t frame) {
    const std::uint64_t n = frame - s.base_frame;
    const std::uint64_t whole = n / s.rate;
    const std::uint64_t rest = n % s.rate;
    const std::uint64_t nanos = whole * 1'000'000'000u + (rest * 1'000'000'000u + s.rate - 1) / s.rate;
    return s.base_time + Nanos(nanos);
}

void rebase(Script& s, Clock::time_point now) {
    s.base_frame = frame_at(s, now);
    s.base_time = now;
}

void run_main(PalvohookScriptMain main) {
    Script& s = script();
    {
        std::lock_guard guard(s.lock);
        s.thread = std::this_thread::get_id();
    }
    guarded([&] { main(); });
    std::lock_guard guard(s.lock);
    s.main_running = false;
    s.main_returned = true;
    s.in_pass = false;
    s.thread = {};
    s.changed.notify_all();
}

} // namespace

void script_register(void* module, PalvohookScriptMain main) {
    Script& s = script();
    {
        std::lock_guard guard(s.lock);
        ++s.register_calls;
        // One script at a time, as the plug-in registers one.
        if (main == nullptr || s.main_running) return;
        s.module = module;
        s.registered = true;
        s.main_running = true;
        s.main_returned = false;
        s.unregister_timed_out = false;
        s.woke_at = frame_at(s, Clock::now());
        s.passed = s.woke_at;
        s.in_pass = false;
        s.passes = 0;
    }
    // Called under the Windows loader lock: the thread starts now but runs
    // main only once the loader is done, which is what the plug-in expects.
    const bool started = guarded(false, [&] {
        std::thread(run_main, main).detach();
        return true;
    });
    if (!started) {
        std::lock_guard guard(s.lock);
        s.registered = false;
        s.main_running = false;
        s.changed.notify_all();
    }
}

void script_unregister(void* module) {
    Script& s = script();
    std::unique_lock lock(s.lock);
    ++s.unregister_calls;
    if (!s.registered || module != s.module) return;
    s.registered = false;
    s.changed.notify_all(); // a main held in scriptWait gets to see its stop
    if (std::this_thread::get_id() == s.thread) return;
    // Wait on the flag, never join: this runs under the loader lock in the
    // plug-in's DllMain, and a thread's exit needs that lock.
    const bool returned = s.changed.wait_for(lock, std::chrono::milliseconds(s.unregister_timeout_ms),
                                             [&] { return !s.main_running; });
    s.unregister_timed_out = !returned;
}

void script_wait(std::uint32_t ms) {
    Script& s = script();
    const auto earliest = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(s.lock);
    const bool on_script = s.main_running && std::this_thread::get_id() == s.thread;
    if (on_script && s.in_pass) {
        s.in_pass = false;
        s.passed = s.woke_at;
        ++s.passes;
        s.changed.notify_all();
    }
    // The script thread waits for a frame after the one it last woke at, so a
    // frame stepped while it was busy still gives it its pass.
    const std::uint64_t after = on_script ? s.woke_at : frame_at(s, Clock::now());
    std::uint64_t frame = after;
    for (;;) {
        const auto now = Clock::now();
        frame = frame_at(s, now);
        // Without a registration no frame is owed: let main see its stop.
        if (!s.registered) break;
        if (frame > after && now >= earliest) break;
        if (frame > after)
            s.changed.wait_until(lock, earliest);
        else if (s.rate != 0)
            s.changed.wait_until(lock, std::max(earliest, frame_start(s, after + 1)));
        else
            s.changed.wait(lock);
    }
    if (on_script) {
        s.woke_at = frame;
        s.in_pass = true;
    }
}

void set_frame_rate(std::uint32_t per_second) {
    Script& s = script();
    std::lock_guard guard(s.lock);
    rebase(s, Clock::now());
    s.rate = per_second;
    s.changed.notify_all();
}

bool step_frames(std::uint32_t count, std::uint32_t timeout_ms) {
    Script& s = script();
    std::unique_lock lock(s.lock);
    rebase(s, Clock::now());
    s.rate = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t target = ++s.base_frame;
        s.changed.notify_all();
        const bool passed = s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                               [&] { return !s.main_running || s.passed >= target; });
        if (!passed) return false;
    }
    return true;
}

std::uint64_t current_frame() {
    Script& s = script();
    std::lock_guard guard(s.lock);
    return frame_at(s, Clock::now());
}

PalvohookScriptState script_state() {
    Script& s = script();
    std::lock_guard guard(s.lock);
    PalvohookScriptState state{};
    state.registered = s.registered ? 1 : 0;
    state.main_running = s.main_running ? 1 : 0;
    state.main_returned = s.main_returned ? 1 : 0;
    state.unregister_timed_out = s.unregister_timed_out ? 1 : 0;
    state.register_calls = s.register_calls;
    state.unregister_calls = s.unregister_calls;
    state.passes = s.passes;
    return state;
}

void set_unregister_timeout(std::uint32_t ms) {
    Script& s = script();
    std::lock_guard guard(s.lock);
    s.unregister_timeout_ms = ms;
}

void reset_script_settings() {
    set_frame_rate(DEFAULT_RATE);
    set_unregister_timeout(DEFAULT_UNREGISTER_TIMEOUT_MS);
}

} // namespace palvohook
