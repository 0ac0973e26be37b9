#pragma once
// The plug-in side of the tests: two plug-ins, each with a script main and a
// key handler with the host's calling convention, whose behaviour a test sets
// and whose calls it reads back. The first is the one most tests use.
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
    std::atomic<int> pass_ms{0};             // how long each pass takes
    // What main did.
    std::atomic<int> entries{0};
    std::atomic<int> passes{0};
    std::atomic<bool> returned{false};
    std::atomic<std::thread::id> thread{};
    std::atomic<std::int64_t> unregister_itself_ms{-1};

    void reset();
};

// `which`: 0 the first plug-in, 1 the second.
Script& script(int which = 0);
extern void* const MODULE;
extern void* const SECOND_MODULE;
void PALVO_CALL script_main();
void PALVO_CALL second_script_main();

// Registers the plug-in's main; on destruction stops it, unregisters and
// waits until main has returned, so no test leaves a main behind.
class ScriptSession {
public:
    explicit ScriptSession(int which = 0);
    ~ScriptSession();
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

private:
    int which_;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound);
// What the host says of the plug-in's script.
PalvohookScriptState script_state(int which = 0);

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

Keys& keys(int which = 0);
void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                            std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up);
void PALVO_CALL second_key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                                   std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up);

} // namespace fake
