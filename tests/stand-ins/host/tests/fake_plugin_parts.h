#pragma once
// The plug-in side of the tests: a script main and a key handler with the
// host's calling convention, whose behaviour a test sets and whose calls it
// reads back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "palvohook_control.h"
#include "palvohook_host.h"

namespace fake {

struct Script {
    // What main does.
    std::atomic<bool> stop{false};
    std::atomic<bool> ignore_stop{false}; // runs on until `released`
    std::atomic<bool> released{false};
    std::atomic<int> exit_delay_ms{0};      // after seeing stop, before returning
    std::atomic<bool> unregister_itself{false};
    std::atomic<bool> draw_each_pass{false}; // a rect with x = pass number
    // What main did.
    std::atomic<int> entries{0};
    std::atomic<int> passes{0};
    std::atomic<bool> returned{false};
    std::atomic<std::thread::id> thread{};
    std::atomic<std::int64_t> unregister_itself_ms{-1};

    void reset();
};

Script& script();
extern void* const MODULE;
void PALVO_CALL script_main();

// Registers script_main; on destruction stops it, unregisters and waits
// until main has returned, so no test leaves a main behind.
class ScriptSession {
public:
    ScriptSession();
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound);
PalvohookScriptState script_state();

struct KeyCall {
    std::uint32_t vk;
    std::uint16_t repeats;
    std::uint8_t scan;
    std::int32_t extended, with_alt, was_down, is_up;
    bool operator==(const KeyCall&) const = default;
};

struct Keys {
    std::mutex lock;
    std::vector<KeyCall> calls;
    std::vector<std::thread::id> threads;
    std::atomic<int> delay_ms{0};
    std::atomic<bool> in_call{false};
    std::atomic<int> started{0};

    void reset();
    std::vector<KeyCall> recorded();
};

Keys& keys();
void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                            std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up);

} // namespace fake
