#include "script_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "no_throw.h"

namespace palvohook {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

constexpr std::uint32_t DEFAULT_RATE = 60;
constexpr std::uint32_t DEFAULT_UNREGISTER_TIMEOUT_MS = 2000;

// One module's script: its main, run on a thread of its own.
struct Registration {
    void* module = nullptr;
    bool registered = false;
    bool main_running = false; // from registration until main has returned
    bool main_returned = false;
    bool unregister_timed_out = false;
    std::thread::id thread;

    // The script thread's progress: the frame its latest wait ended at, and
    // whether it has run the pass of that frame (it has once it waits again).
    std::uint64_t woke_at = 0;
    bool in_pass = false;
    std::uint64_t passed = 0;
    std::uint64_t passes = 0;
};

struct Scripts {
    std::mutex lock;
    std::condition_variable changed; // frames, passes, registrations, a main's end

    // Frames, one sequence for every script: with a rate, frame = base_frame +
    // whole periods since base_time; without, base_frame alone, moved by step_frames.
    std::uint32_t rate = DEFAULT_RATE;
    std::uint64_t base_frame = 0;
    Clock::time_point base_time = Clock::now();

    // One record per module that ever registered, reused when it registers
    // again; never removed, so a script thread's record outlives the thread.
    std::vector<std::unique_ptr<Registration>> registrations;
    const Registration* latest = nullptr; // of the latest accepted scriptRegister
    std::uint32_t register_calls = 0;
    std::uint32_t unregister_calls = 0;
    std::uint32_t unregister_timeout_ms = DEFAULT_UNREGISTER_TIMEOUT_MS;
    PalvohookPassHook pass_hook = nullptr;
    void* pass_hook_user = nullptr;
};

// Never destroyed: a detached script thread may still be inside it while the
// process exits.
Scripts& scripts() {
    static Scripts* value = new Scripts;
    return *value;
}

// scriptRegister and scriptUnregister run under the Windows loader lock and
// take the script lock, so no thread may wait for the loader while it holds
// that lock. A script thread holds it in its timed waits, which read the wall
// clock; the thread library finds its precise wall clock through the loader on
// its first read. That first read is made here, while the host is loaded.
[[maybe_unused]] const auto WALL_CLOCK_READ_AT_LOAD = std::chrono::system_clock::now();

Registration* find_module(const Scripts& s, const void* module) {
    for (const auto& r : s.registrations)
        if (r->module == module) return r.get();
    return nullptr;
}

// The registration whose main runs on this thread, if any.
Registration* find_thread(const Scripts& s, std::thread::id thread) {
    for (const auto& r : s.registrations)
        if (r->main_running && r->thread == thread) return r.get();
    return nullptr;
}

bool any_registered(const Scripts& s) {
    return std::any_of(s.registrations.begin(), s.registrations.end(), [](const auto& r) { return r->registered; });
}

std::uint64_t frame_at(const Scripts& s, Clock::time_point now) {
    if (s.rate == 0 || now <= s.base_time) return s.base_frame;
    const auto elapsed = static_cast<std::uint64_t>(std::chrono::duration_cast<Nanos>(now - s.base_time).count());
    return s.base_frame + elapsed / 1'000'000'000u * s.rate + elapsed % 1'000'000'000u * s.rate / 1'000'000'000u;
}

// The instant frame `frame` (> base_frame) begins; rate must not be 0.
Clock::time_point frame_start(const Scripts& s, std::uint64_t frame) {
    const std::uint64_t n = frame - s.base_frame;
    const std::uint64_t whole = n / s.rate;
    const std::uint64_t rest = n % s.rate;
    const std::uint64_t nanos = whole * 1'000'000'000u + (rest * 1'000'000'000u + s.rate - 1) / s.rate;
    return s.base_time + Nanos(nanos);
}

void rebase(Scripts& s, Clock::time_point now) {
    s.base_frame = frame_at(s, now);
    s.base_time = now;
}

void run_main(Registration* r, PalvohookScriptMain main) {
    Scripts& s = scripts();
    {
        std::lock_guard guard(s.lock);
        r->thread = std::this_thread::get_id();
    }
    guarded([&] { main(); });
    std::lock_guard guard(s.lock);
    r->main_running = false;
    r->main_returned = true;
    r->in_pass = false;
    r->thread = {};
    s.changed.notify_all();
}

} // namespace

void script_register(void* module, PalvohookScriptMain main) {
    Scripts& s = scripts();
    Registration* r = nullptr;
    {
        std::lock_guard guard(s.lock);
        ++s.register_calls;
        if (main == nullptr) return;
        r = find_module(s, module);
        // One script per module, as the plug-in registers one.
        if (r != nullptr && r->main_running) return;
        if (r == nullptr) {
            s.registrations.push_back(std::make_unique<Registration>());
            r = s.registrations.back().get();
        }
        *r = Registration{};
        r->module = module;
        r->registered = true;
        r->main_running = true;
        r->woke_at = frame_at(s, Clock::now());
        r->passed = r->woke_at;
        s.latest = r;
    }
    // Called under the Windows loader lock: the thread starts now but runs
    // main only once the loader is done, which is what the plug-in expects.
    const bool started = guarded(false, [&] {
        std::thread(run_main, r, main).detach();
        return true;
    });
    if (!started) {
        std::lock_guard guard(s.lock);
        r->registered = false;
        r->main_running = false;
        s.changed.notify_all();
    }
}

void script_unregister(void* module) {
    Scripts& s = scripts();
    std::unique_lock lock(s.lock);
    ++s.unregister_calls;
    Registration* const r = find_module(s, module);
    if (r == nullptr || !r->registered) return;
    r->registered = false;
    s.changed.notify_all(); // a main held in scriptWait gets to see its stop
    if (std::this_thread::get_id() == r->thread) return;
    // Wait on the flag, never join: this runs under the loader lock in the
    // plug-in's DllMain, and a thread's exit needs that lock. Only this
    // module's main is waited for; the other scripts keep running.
    const bool returned = s.changed.wait_for(lock, std::chrono::milliseconds(s.unregister_timeout_ms),
                                             [&] { return !r->main_running; });
    r->unregister_timed_out = !returned;
}

void script_wait(std::uint32_t ms) {
    Scripts& s = scripts();
    const auto earliest = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock lock(s.lock);
    Registration* const own = find_thread(s, std::this_thread::get_id());
    if (own != nullptr && own->in_pass) {
        own->in_pass = false;
        own->passed = own->woke_at;
        ++own->passes;
        s.changed.notify_all();
    }
    // A script thread waits for a frame after the one it last woke at, so a
    // frame stepped while it was busy still gives it its pass.
    const std::uint64_t after = own != nullptr ? own->woke_at : frame_at(s, Clock::now());
    std::uint64_t frame = after;
    for (;;) {
        const auto now = Clock::now();
        frame = frame_at(s, now);
        // Without a registration no frame is owed: let main see its stop.
        if (own != nullptr ? !own->registered : !any_registered(s)) break;
        if (frame > after && now >= earliest) break;
        if (frame > after)
            s.changed.wait_until(lock, earliest);
        else if (s.rate != 0)
            s.changed.wait_until(lock, std::max(earliest, frame_start(s, after + 1)));
        else
            s.changed.wait(lock);
    }
    if (own != nullptr) {
        own->woke_at = frame;
        own->in_pass = true;
    }
    const PalvohookPassHook hook = s.pass_hook;
    void* const user = s.pass_hook_user;
    lock.unlock();
    if (hook != nullptr) hook(user);
}

void set_pass_hook(PalvohookPassHook hook, void* user) {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    s.pass_hook = hook;
    s.pass_hook_user = user;
}

void set_frame_rate(std::uint32_t per_second) {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    rebase(s, Clock::now());
    s.rate = per_second;
    s.changed.notify_all();
}

bool step_frames(std::uint32_t count, std::uint32_t timeout_ms) {
    Scripts& s = scripts();
    std::unique_lock lock(s.lock);
    rebase(s, Clock::now());
    s.rate = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t target = ++s.base_frame;
        s.changed.notify_all();
        // Every script's pass of the frame, as a game frame waits for all of them.
        const bool passed = s.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            return std::all_of(s.registrations.begin(), s.registrations.end(),
                               [&](const auto& r) { return !r->main_running || r->passed >= target; });
        });
        if (!passed) return false;
    }
    return true;
}

std::uint64_t current_frame() {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    return frame_at(s, Clock::now());
}

namespace {

PalvohookScriptState state_of(const Scripts& s, const Registration* r) {
    PalvohookScriptState state{};
    if (r != nullptr) {
        state.registered = r->registered ? 1 : 0;
        state.main_running = r->main_running ? 1 : 0;
        state.main_returned = r->main_returned ? 1 : 0;
        state.unregister_timed_out = r->unregister_timed_out ? 1 : 0;
        state.passes = r->passes;
    }
    state.register_calls = s.register_calls;
    state.unregister_calls = s.unregister_calls;
    return state;
}

} // namespace

PalvohookScriptState script_state() {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    return state_of(s, s.latest);
}

std::optional<PalvohookScriptState> module_script_state(const void* module) {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    const Registration* const r = find_module(s, module);
    if (r == nullptr) return std::nullopt;
    return state_of(s, r);
}

PalvohookScriptState script_state_counts() {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    return state_of(s, nullptr);
}

void set_unregister_timeout(std::uint32_t ms) {
    Scripts& s = scripts();
    std::lock_guard guard(s.lock);
    s.unregister_timeout_ms = ms;
}

void reset_script_settings() {
    set_frame_rate(DEFAULT_RATE);
    set_unregister_timeout(DEFAULT_UNREGISTER_TIMEOUT_MS);
    set_pass_hook(nullptr, nullptr);
}

} // namespace palvohook
