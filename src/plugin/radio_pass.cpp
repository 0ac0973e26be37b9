/*
 * Does one pass of radio work under the cell's lock, which keeps the detach from taking the state
 * out midway. A changed station list goes to the radio state first, then a due apply runs, and
 * only then are the tuned station and the song texts brought up to date. Skip keys come last and
 * act on the station last seen as tuned. ScriptState carries what earlier passes saw, so the list
 * is handed over and tuning logged only on a change.
 */
#include "plugin/radio_pass.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "config.h"
#include "folders.h"
#include "host.h"
#include "kesh/audio_hooks.h"
#include "platform/platform.h"
#include "station_audio.h"

namespace {

void hand_over_stations(ScriptState& script, RadioState& radio, std::uint32_t generation, const StationList& stations) {
    if (generation == script.seen_generation) return;
    script.seen_generation = generation;
    std::vector<StationInfo> infos;
    infos.reserve(stations.size());
    for (const StationRef& station : stations) infos.push_back(snapshot_station_info(*station));
    radio.set_infos(std::move(infos), current_settings()->volume);
    // Forgetting the last try lifts the one-second spacing, so a new list need not wait for it.
    script.last_apply_try.reset();
}

void apply_when_due(ScriptState& script, RadioState& radio, const RadioPassCalls& calls) {
    if (radio.applied) return;
    const std::uint64_t now = platform::monotonic_nanos();
    // After a try at 5.0 s, a pass at 5.4 s returns here and one at 6.0 s tries again.
    if (script.last_apply_try && now - *script.last_apply_try < APPLY_RETRY_NS) return;
    // Stored before the call, so an apply that throws is also spaced out.
    script.last_apply_try = now;
    calls.apply(radio);
}

void follow_tuned_station(ScriptState& script, const RadioPassCalls& calls) {
    const std::optional<std::uint32_t> tuned = calls.read_tuned_station();
    if (tuned == script.tuned) return;
    script.tuned = tuned;
    if (!tuned) {
        log("tuned out");
        return;
    }
    char line[48];
    std::snprintf(line, sizeof line, "tuned in to station %08x", static_cast<unsigned>(*tuned));
    log(line);
}

void update_song_texts(ScriptState& script, RadioState& radio, const StationList& stations,
                       const RadioPassCalls& calls) {
    if (script.tuned) {
        const auto found = std::find_if(stations.begin(), stations.end(),
                                        [&](const StationRef& station) { return station->id == *script.tuned; });
        if (found != stations.end()) {
            mark_listened(**found);
            calls.update_now_playing(script.now_playing_texts, radio, *found, true);
        }
    }
    // One other station per pass, in turn.
    const std::size_t n = stations.size();
    // With three stations the index runs 1, 2, 0. The remainder also brings an old index back into
    // range after the list shrinks, and the minimum of 1 avoids a division by zero on an empty
    // list, which the next line then leaves.
    script.text_rotation = (script.text_rotation + 1) % std::max<std::size_t>(n, 1);
    if (script.text_rotation >= n) return;
    const StationRef& station = stations[script.text_rotation];
    // The tuned station was already updated above with notify set, so its turn in the rotation
    // passes without a second update.
    if (!script.tuned || station->id != *script.tuned)
        calls.update_now_playing(script.now_playing_texts, radio, station, false);
}

void radio_work(ScriptState& script, RadioState& radio, const RadioPassCalls& calls) {
    // Read before the snapshot: a publication in between is seen on the next pass.
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const StationList stations = keep_stations_with_songs(snapshot_stations());
    hand_over_stations(script, radio, generation, stations);
    if (calls.register_logos(radio, logos_dir())) script.last_apply_try.reset();
    // The exchange clears the request as it reads it, so a request set later is kept for the next
    // pass. The time of the last try stays, so the re-apply may still wait out its second.
    if (REAPPLY_RADIO.exchange(false)) radio.applied = false;
    apply_when_due(script, radio, calls);
    follow_tuned_station(script, calls);
    update_song_texts(script, radio, stations, calls);
}

void hot_keys(const ScriptState& script, const KeyInput& keys, const RadioPassCalls& calls) {
    if (keys.pressed.empty() || !script.tuned) return;
    const StationRef station = find_station(*script.tuned);
    if (!station) return;
    const auto settings = current_settings();
    for (const std::uint32_t code : keys.pressed) {
        if (code == settings->next_key) calls.skip_song(station, +1);
        if (code == settings->back_key) calls.skip_song(station, -1);
    }
}

} // namespace

const RadioPassCalls& game_radio_calls() {
    static const RadioPassCalls CALLS{
        [](RadioState& radio, const std::filesystem::path& folder) { return radio.register_logos(folder); },
        [](RadioState& radio) { radio.apply(); },
        read_tuned_station,
        update_now_playing,
        skip_song,
    };
    return CALLS;
}

void radio_pass(RadioStateCell& cell, const std::atomic<bool>& stop, ScriptState& script, const KeyInput& keys,
                bool menu_open, const RadioPassCalls& calls) {
    std::lock_guard guard(cell.lock);
    // Checked only once the lock is held: a pass that waited while the detach emptied the cell
    // would otherwise create a new state in it below.
    if (stop.load()) return;
    if (!cell.state) cell.state.emplace();
    if (LIBRARY_READY.load()) radio_work(script, *cell.state, calls);
    if (!menu_open) hot_keys(script, keys, calls);
}
