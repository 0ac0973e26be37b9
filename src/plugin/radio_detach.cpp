#include "plugin/radio_detach.h"

#include <mutex>
#include <optional>

#include "host.h"
#include "kesh/unload.h"
#include "platform/platform.h"
#include "plugin/state.h"

namespace {
constexpr std::uint32_t LOCK_TRY_STEP_MS = 10;
}

bool take_radio_at_detach(RadioStateCell& cell, std::uint32_t lock_wait_ms) {
    RADIO_RELEASED.store(true);
    std::unique_lock lock(cell.lock, std::defer_lock);
    for (std::uint32_t waited = 0; !lock.try_lock(); waited += LOCK_TRY_STEP_MS) {
        if (waited >= lock_wait_ms) {
            // The script thread is stuck inside a pass (or its host stopped it
            // there). The game keeps calling the hooked slots, so those must
            // lead into the game again before the code goes.
            log("the script thread holds the radio state: the stations stay on the radio");
            restore_all_hooked_slots();
            return false;
        }
        platform::sleep_ms(LOCK_TRY_STEP_MS);
    }
    std::optional<RadioState> radio = std::move(cell.state);
    cell.state.reset();
    lock.unlock();
    if (radio) take_stations_off_radio();
    return true;
}

void keep_code_for_script_thread(RadioStateCell& cell) {
    std::unique_lock lock(cell.lock, std::try_to_lock);
    if (lock.owns_lock()) return;
    static const char marker = 0; // any address inside the module
    if (!platform::pin_module(&marker)) return;
    KEPT_LOADED.store(true);
    log("the script thread is still inside the plug-in: the plug-in stays loaded");
}
