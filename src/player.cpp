/*
 * Runs the player thread's loop: each pass snapshots the stations, gives one step to each local
 * one listened to recently, and forgets what it held for the rest. The pass returns its pause:
 * none after work, 10 ms when no step had any, 500 ms when nobody listens. Other threads cut a
 * pause short through one token shared under the parker's mutex.
 */
#include "player.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "boundary.h"

namespace {

constexpr auto IDLE_PAUSE = std::chrono::milliseconds(500);
constexpr auto FULL_PAUSE = std::chrono::milliseconds(10);

// PLAYER_THREAD: the parker of the registered player thread.
struct Parker {
    std::mutex lock;
    std::condition_variable wake;
    bool token = false;
    bool registered = false;
};

Parker& player_parker() {
    // Never destroyed: threads may still use it while the process ends.
    static Parker& parker = *new Parker;
    return parker;
}

void park_for(std::chrono::milliseconds timeout) {
    Parker& parker = player_parker();
    std::unique_lock guard(parker.lock);
    // The predicate makes a spurious wakeup wait on for the rest of the timeout.
    parker.wake.wait_for(guard, timeout, [&] { return parker.token; });
    parker.token = false;
}

} // namespace

void wake_player_thread() {
    Parker& parker = player_parker();
    {
        std::lock_guard guard(parker.lock);
        // Nothing is lost by dropping an early wake: the loop runs its first pass before it ever
        // parks.
        if (!parker.registered) return;
        parker.token = true;
    }
    parker.wake.notify_all();
}

StationList keep_listened_stations(const StationList& list, ClockRead clock) {
    StationList listened;
    for (const StationRef& station : list) {
        if (!station->local) continue;
        // Adding the window, not subtracting it from the clock, avoids unsigned wrap while the
        // clock is still small.
        if (clock() < station->last_listen.load(std::memory_order_relaxed) + LISTEN_WINDOW_FRAMES)
            listened.push_back(station);
    }
    return listened;
}

std::chrono::milliseconds player_pass(Player& player, ClockRead clock) {
    const StationList listened = keep_listened_stations(snapshot_stations(), clock);
    const auto is_listened = [&](std::uint32_t id) {
        return std::any_of(listened.begin(), listened.end(), [&](const StationRef& s) { return s->id == id; });
    };
    // Done before the empty return, so the last station's decoder also closes once its listeners
    // leave.
    std::erase_if(player.slots, [&](const auto& item) { return !is_listened(item.first); });
    std::erase_if(player.failures_in_a_row, [&](const auto& item) { return !is_listened(item.first); });
    if (listened.empty()) return IDLE_PAUSE;

    bool work = false;
    // The step stands left of ||, so a station that did work doesn't short-circuit the steps after
    // it.
    for (const StationRef& station : listened) work = player_station_step(player, *station, clock) || work;
    return work ? std::chrono::milliseconds(0) : FULL_PAUSE;
}

void player_loop(const std::atomic<bool>& stop) {
    {
        std::lock_guard guard(player_parker().lock);
        player_parker().registered = true;
    }
    Player player;
    bool failing = false;
    while (!stop.load()) {
        std::chrono::milliseconds pause{0};
        // A pass that throws is given up with its decoders, which open anew in
        // the next pass; a run of failing passes is logged once.
        const bool passed = guarded("the player", "its songs are opened again", [&] {
            pause = player_pass(player, &SampleClock::now);
        }, failing);
        if (!passed) {
            // This also clears the failure counts and spare queue storage.
            player = Player{};
            pause = IDLE_PAUSE;
        }
        failing = !passed;
        if (pause.count() > 0) park_for(pause);
    }
}
