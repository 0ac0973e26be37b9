#include "fake_plugin_parts.h"

#include <functional>

namespace fake {
namespace {

int MODULE_TOKEN = 0;

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void* const MODULE = &MODULE_TOKEN;

void Script::reset() {
    stop = false;
    ignore_stop = false;
    released = false;
    exit_delay_ms = 0;
    unregister_itself = false;
    draw_each_pass = false;
    entries = 0;
    passes = 0;
    returned = false;
    thread = std::thread::id{};
    unregister_itself_ms = -1;
}

Script& script() {
    static Script value;
    return value;
}

void PALVO_CALL script_main() {
    Script& s = script();
    ++s.entries;
    s.thread = std::this_thread::get_id();
    if (s.unregister_itself) {
        const auto start = std::chrono::steady_clock::now();
        scriptUnregister(MODULE);
        s.unregister_itself_ms = ms_since(start);
        s.returned = true;
        return;
    }
    for (;;) {
        scriptWait(0);
        if (s.ignore_stop ? s.released.load() : s.stop.load()) break;
        const int pass = ++s.passes;
        if (s.draw_each_pass) drawRect(static_cast<float>(pass), 0.0f, 0.1f, 0.1f, 0xFF0000FFu);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(s.exit_delay_ms.load()));
    s.returned = true;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

PalvohookScriptState script_state() {
    PalvohookScriptState state{};
    palvohook_script_state(&state);
    return state;
}

ScriptSession::ScriptSession() {
    scriptRegister(MODULE, script_main);
}

ScriptSession::~ScriptSession() {
    script().stop = true;
    script().released = true;
    scriptUnregister(MODULE);
    wait_until([] { return script_state().main_running == 0; }, std::chrono::milliseconds(3000));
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
    return calls;
}

Keys& keys() {
    static Keys value;
    return value;
}

void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                            std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up) {
    Keys& k = keys();
    k.in_call = true;
    ++k.started;
    std::this_thread::sleep_for(std::chrono::milliseconds(k.delay_ms.load()));
    {
        std::lock_guard guard(k.lock);
        k.calls.push_back({vk, repeats, scan, extended, with_alt, was_down, is_up});
        k.threads.push_back(std::this_thread::get_id());
    }
    k.in_call = false;
}

} // namespace fake
