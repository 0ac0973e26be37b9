#include "plugin/script_main.h"

#include <cstdio>

#include "boundary.h"
#include "config.h"
#include "folders.h"
#include "host.h"
#include "kesh/memory.h"
#include "kesh/audio_hooks.h"
#include "kesh/radio.h"
#include "keys.h"
#include "menu.h"
#include "now_playing.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station_audio.h"

namespace {

constexpr std::uint64_t APPLY_RETRY_NS = 1000000000ULL;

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

void radio_pass(ScriptState& script, RadioState& radio) {
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const StationList stations = keep_stations_with_songs(snapshot_stations());
    if (generation != script.seen_generation) {
        script.seen_generation = generation;
        std::vector<StationInfo> infos;
        infos.reserve(stations.size());
        for (const StationRef& station : stations) infos.push_back(snapshot_station_info(*station));
        radio.set_infos(std::move(infos), current_settings()->volume);
        script.last_apply_try.reset();
    }
    if (radio.register_logos(logos_dir())) script.last_apply_try.reset();
    if (REAPPLY_RADIO.exchange(false)) radio.applied = false;
    const std::uint64_t now = platform::monotonic_nanos();
    if (!radio.applied && (!script.last_apply_try || now - *script.last_apply_try >= APPLY_RETRY_NS)) {
        script.last_apply_try = now;
        radio.apply();
    }

    const std::optional<std::uint32_t> tuned = read_tuned_station();
    if (tuned != script.tuned) {
        script.tuned = tuned;
        if (tuned) {
            char line[64];
            std::snprintf(line, sizeof line, "tuned in to station %08x", static_cast<unsigned>(*tuned));
            log(line);
        } else {
            log("tuned out");
        }
    }
    if (script.tuned) {
        for (const StationRef& station : stations) {
            if (station->id != *script.tuned) continue;
            mark_listened(*station);
            update_now_playing(script.now_playing_texts, radio, station, true);
            break;
        }
    }
    const std::size_t n = stations.size();
    script.text_rotation = (script.text_rotation + 1) % std::max<std::size_t>(n, 1);
    if (script.text_rotation < n) {
        const StationRef& station = stations[script.text_rotation];
        if (!script.tuned || station->id != *script.tuned)
            update_now_playing(script.now_playing_texts, radio, station, false);
    }
}

void hot_keys(const ScriptState& script, const KeyInput& keys) {
    if (keys.pressed.empty() || !script.tuned) return;
    StationRef station;
    for (const StationRef& candidate : snapshot_stations()) {
        if (candidate->id == *script.tuned) {
            station = candidate;
            break;
        }
    }
    if (!station) return;
    const auto settings = current_settings();
    for (const std::uint32_t code : keys.pressed) {
        if (code == settings->next_key) skip_song(station, +1);
        if (code == settings->back_key) skip_song(station, -1);
    }
}

void pass(ScriptState& script, KeyInput& keys, MenuState& menu) {
    const HostApi* const host = host_api();
    if (host != nullptr) host->scriptWait(0);
    KeyInput::update(keys);
    run_menu_frame(menu, keys);

    RadioStateCell& cell = radio_state();
    std::lock_guard guard(cell.lock);
    if (!cell.state) cell.state.emplace();
    if (LIBRARY_READY.load()) radio_pass(script, *cell.state);
    if (!menu.open) hot_keys(script, keys);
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
