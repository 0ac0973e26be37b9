/*
 * Supplies two fake scripts and two key handlers, picked by index 0 or 1, which tests steer
 * through flags and inspect through counters. A session registers a main for its module; that main
 * loops on scriptWait until its stop condition holds, and the session's end raises the flags,
 * unregisters and waits for main to finish. The slots outlive a session, so a stop flag left
 * raised ends the next main at its first wait unless the slot is reset in between.
 */
#include "fake_plugin_parts.h"

#include <functional>

namespace fake {
namespace {

// Just the addresses are used, as two distinct module handles.
int MODULE_TOKENS[2] = {};

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Defined before use, as module_of reads them.
void* const MODULE = &MODULE_TOKENS[0];
void* const SECOND_MODULE = &MODULE_TOKENS[1];

namespace {

void* module_of(int which) {
    return which == 0 ? MODULE : SECOND_MODULE;
}

void run_script(int which) {
    Script& s = script(which);
    ++s.entries;
    s.thread = std::this_thread::get_id();
    if (s.unregister_itself) {
        const auto start = std::chrono::steady_clock::now();
        // Called from the main that is being unregistered; the time taken shows whether the call
        // waited for its own caller.
        scriptUnregister(module_of(which));
        s.unregister_itself_ms = ms_since(start);
        s.returned = true;
        return;
    }
    for (;;) {
        scriptWait(0);
        // With ignore_stop, main runs on after the stop until it is released, so an unregister can
        // be made to time out. The check comes before the count, so the wake that ends the loop is
        // not a pass.
        if (s.ignore_stop ? s.released.load() : s.stop.load()) break;
        const int pass = ++s.passes;
        if (s.draw_each_pass) drawRect(static_cast<float>(pass), 0.0f, 0.1f, 0.1f, 0xFF0000FFu);
        // Sleeping before the next scriptWait stretches the pass, since the host takes a pass as
        // done once the script waits again.
        std::this_thread::sleep_for(std::chrono::milliseconds(s.pass_ms.load()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(s.exit_delay_ms.load()));
    s.returned = true;
}

void record_key(Keys& k, const KeyCall& call) {
    k.in_call = true;
    // Counted before the delay, while the call is recorded after it, so a test can catch a handler
    // midway. The sleep is outside the lock and does not block readers.
    ++k.started;
    std::this_thread::sleep_for(std::chrono::milliseconds(k.delay_ms.load()));
    {
        std::lock_guard guard(k.lock);
        k.calls.push_back(call);
        k.threads.push_back(std::this_thread::get_id());
    }
    k.in_call = false;
}

} // namespace

// Meant for a slot whose main is not running: clearing stop would let a running one loop on.
void Script::reset() {
    stop = false;
    ignore_stop = false;
    released = false;
    exit_delay_ms = 0;
    unregister_itself = false;
    draw_each_pass = false;
    pass_ms = 0;
    entries = 0;
    passes = 0;
    returned = false;
    thread = std::thread::id{};
    // -1 marks that nothing was timed, as 0 is a possible result.
    unregister_itself_ms = -1;
}

Script& script(int which) {
    static Script values[2];
    return values[which];
}

void PALVO_CALL script_main() {
    run_script(0);
}

void PALVO_CALL second_script_main() {
    run_script(1);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the time, so even a bound of 0 tests it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

PalvohookScriptState script_state(int which) {
    PalvohookScriptState state{};
    palvohook_module_script_state(module_of(which), &state);
    return state;
}

ScriptSession::ScriptSession(int which) : which_(which) {
    scriptRegister(module_of(which), which == 0 ? script_main : second_script_main);
}

ScriptSession::~ScriptSession() {
    Script& s = script(which_);
    // Both flags go up before the unregister, so main can leave with or without ignore_stop.
    s.stop = true;
    s.released = true;
    scriptUnregister(module_of(which_));
    // The host's own wait is bounded and may give up first; this one gives a slow main up to 3000
    // ms more, so it is less likely to run into the next test.
    wait_until([&] { return script_state(which_).main_running == 0; }, std::chrono::milliseconds(3000));
}

void Keys::reset() {
    std::lock_guard guard(lock);
    calls.clear();
    threads.clear();
    delay_ms = 0;
    started = 0;
}

std::vector<KeyCall> Keys::recorded() {
    std::lock_guard guard(lock);
    // The copy is made while the lock is held, so a handler may append meanwhile without
    // disturbing the caller's list.
    return calls;
}

Keys& keys(int which) {
    static Keys values[2];
    return values[which];
}

void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                            std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up) {
    record_key(keys(0), {vk, repeats, scan, extended, with_alt, was_down, is_up});
}

void PALVO_CALL second_key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                                   std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up) {
    record_key(keys(1), {vk, repeats, scan, extended, with_alt, was_down, is_up});
}

} // namespace fake
