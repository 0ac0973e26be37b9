#include "plugin/lifecycle.h"

#include "boundary.h"
#include "folders.h"
#include "host.h"
#include "kesh/radio.h"
#include "kesh/text_lookup.h"
#include "keys.h"
#include "platform/platform.h"
#include "player.h"
#include "plugin/radio_detach.h"
#include "plugin/script_main.h"
#include "plugin/state.h"

std::atomic<bool> STOP{false};
std::atomic<std::uint32_t> LIVE_THREADS{0};
std::atomic<bool> KEPT_LOADED{false};

namespace {

constexpr int THREAD_WAIT_TRIES = 500;
constexpr std::uint32_t THREAD_WAIT_STEP_MS = 10;
constexpr std::uint32_t FINAL_SLEEP_MS = 50;

// Threads still running once the wait is over run the plug-in's code: it must
// not be unmapped under them, so the module stays loaded.
void keep_code_for_running_threads() noexcept {
    if (LIVE_THREADS.load() == 0) return;
    quietly([] { log("the plug-in's threads still run after 5 s: the plug-in stays loaded"); });
    static const char marker = 0; // any address inside the module
    const auto ended = [] { return LIVE_THREADS.load() == 0; };
    bool pinned = false;
    if (!quietly([&] { pinned = platform::keep_module_for_threads(&marker, ended); }))
        while (!ended()) platform::sleep_ms(THREAD_WAIT_STEP_MS);
    if (pinned) KEPT_LOADED.store(true);
}

// The end of every unload that got past the stop flag, also of one whose
// earlier steps failed: the threads end, or their code is kept, before the
// loader may unmap it; then the script main is unregistered.
void end_threads_and_unregister(void* module) noexcept {
    guarded("waking the player thread", "it ends after its pause", [] { wake_player_thread(); });
    for (int i = 0; i < THREAD_WAIT_TRIES && LIVE_THREADS.load() != 0; ++i) platform::sleep_ms(THREAD_WAIT_STEP_MS);
    keep_code_for_running_threads();
    platform::sleep_ms(FINAL_SLEEP_MS);
    const HostApi* host = nullptr;
    quietly([&] { host = host_api(); });
    if (host != nullptr) host->scriptUnregister(module);
}

void attach(void* module) {
    store_module_handle(module);
    const HostApi* const host = host_api();
    if (host == nullptr) return; // no host: inert and silent
    if (KEPT_LOADED.load()) {
        log("this copy of the plug-in stayed loaded after its last unload: restart the game to load it again");
        return;
    }
    host->scriptRegister(module, script_main);
    if (host->keyboardHandlerRegister != nullptr)
        host->keyboardHandlerRegister(key_handler);
    else
        log("this PalvoHook has no key events: the menu and the skip keys need PalvoHook 0.3.2 or later");
}

void detach(void* module, void* reserved) {
    STOP.store(true);
    if (reserved != nullptr) return; // the whole process is ending
    const HostApi* const host = host_api();
    if (host == nullptr) return; // nothing was registered, so nothing was started
    if (host->keyboardHandlerUnregister != nullptr) host->keyboardHandlerUnregister(key_handler);

    const bool radio_taken = take_radio_at_detach(radio_state());

    unhook_text_lookup();
    end_threads_and_unregister(module);
    if (!radio_taken) keep_code_for_script_thread(radio_state());
}

} // namespace

std::int32_t dll_main(void* module, std::uint32_t reason, void* reserved) {
    if (reason == PROCESS_ATTACH) {
        guarded("the attach", "the plug-in may not run", [&] { attach(module); });
    } else if (reason == PROCESS_DETACH) {
        // Whatever fails while the plug-in is taken out of the game, its
        // threads are still waited for, or their code kept.
        if (!guarded("the unload", "its threads are still waited for", [&] { detach(module, reserved); }) &&
            reserved == nullptr)
            end_threads_and_unregister(module);
    }
    return 1;
}

void run_player_thread() {
    guarded("the player thread", "it ends", [] { player_loop(STOP); });
    LIVE_THREADS.fetch_sub(1);
}
