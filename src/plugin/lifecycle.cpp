#include "plugin/lifecycle.h"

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

namespace {

constexpr int THREAD_WAIT_TRIES = 500;
constexpr std::uint32_t THREAD_WAIT_STEP_MS = 10;
constexpr std::uint32_t FINAL_SLEEP_MS = 50;

void attach(void* module) {
    store_module_handle(module);
    const HostApi* const host = host_api();
    if (host == nullptr) return; // no host: inert and silent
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

    take_radio_at_detach(radio_state());

    unhook_text_lookup();
    wake_player_thread();
    for (int i = 0; i < THREAD_WAIT_TRIES && LIVE_THREADS.load() != 0; ++i) platform::sleep_ms(THREAD_WAIT_STEP_MS);
    platform::sleep_ms(FINAL_SLEEP_MS);
    if (host != nullptr) host->scriptUnregister(module);
}

} // namespace

std::int32_t dll_main(void* module, std::uint32_t reason, void* reserved) {
    if (reason == PROCESS_ATTACH) attach(module);
    else if (reason == PROCESS_DETACH) detach(module, reserved);
    return 1;
}

void run_player_thread() {
    player_loop(STOP);
    LIVE_THREADS.fetch_sub(1);
}
