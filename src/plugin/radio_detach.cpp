#include "plugin/radio_detach.h"

#include <mutex>
#include <optional>

#include "host.h"
#include "kesh/unload.h"
#include "platform/platform.h"

namespace {
constexpr std::uint32_t LOCK_TRY_STEP_MS = 10;
}

void take_radio_at_detach(RadioStateCell& cell, std::uint32_t lock_wait_ms) {
    std::unique_lock lock(cell.lock, std::defer_lock);
    for (std::uint32_t waited = 0; !lock.try_lock(); waited += LOCK_TRY_STEP_MS) {
        if (waited >= lock_wait_ms) {
            // The script thread is stuck inside a pass (or its host stopped it
            // there). The game keeps calling the hooked slots, so those must
            // lead into the game again before the code goes.
            log("the script thread holds the radio state: the stations stay on the radio");
            restore_all_hooked_slots();
            return;
        }
        platform::sleep_ms(LOCK_TRY_STEP_MS);
    }
    std::optional<RadioState> radio = std::move(cell.state);
    cell.state.reset();
    lock.unlock();
    if (radio) take_stations_off_radio();
}
