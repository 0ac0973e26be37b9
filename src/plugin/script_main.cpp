#include "plugin/script_main.h"

#include "boundary.h"
#include "config.h"
#include "folders.h"
#include "host.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "keys.h"
#include "menu.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "plugin/radio_pass.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station_audio.h"

namespace {

// A thread start raises LIVE_THREADS first; a start that fails lowers it again.
bool start_counted_thread(std::function<void()> body, const char* what) {
    LIVE_THREADS.fetch_add(1);
    if (platform::start_detached_thread(std::move(body))) return true;
    LIVE_THREADS.fetch_sub(1);
    log(std::string("cannot start the ") + what + " thread: not started");
    return false;
}

// The start-up; false when the plug-in does not run.
bool start_up() {
    const HostApi* const host = host_api();
    const std::uint64_t base = host != nullptr && host->getGameBase != nullptr ? host->getGameBase() : 0;
    if (base == 0) {
        log("no game base from PalvoHook: not started");
        return false;
    }
    if (!check_game_build(base, pull_station_audio)) return false;

    // A second run of the script main in one lifetime finds the first run's worker
    // and player thread still running: it keeps them and only runs its passes.
    if (commands_ready()) return true;
    auto [sender, receiver] = make_channel<WorkerMessage>();
    store_commands(sender);
    send_worker_message(worker_message::Reload{});
    auto shared_receiver = std::make_shared<Receiver<WorkerMessage>>(std::move(receiver));
    if (!start_counted_thread([shared_receiver] { run_worker(std::move(*shared_receiver)); }, "worker")) return false;
    return start_counted_thread(run_player_thread, "player");
}

void pass(ScriptState& script, KeyInput& keys, MenuState& menu) {
    const HostApi* const host = host_api();
    if (host != nullptr) host->scriptWait(0);
    KeyInput::update(keys);
    run_menu_frame(menu, keys);

    radio_pass(radio_state(), STOP, script, keys, menu.open);
}

// The passes behind the host's boundary: a pass that throws ends there and
// the next frame gets the next pass; a run of failing passes is logged once.
void run_passes() {
    KeyInput keys;
    MenuState menu;
    ScriptState script;
    bool failing = false;
    while (!STOP.load())
        failing = !guarded("a pass of the script main", "the rest of the pass is skipped",
                           [&] { pass(script, keys, menu); }, failing);
}

} // namespace

void PALVO_CALL script_main() {
    bool started = false;
    guarded("the start-up", "not started", [&] { started = start_up(); });
    if (started) guarded("the script main", "it ends", [] { run_passes(); });
}
