// What a test does as the player, or to the game while it runs.
#include <memory>

#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "populate.h"
#include "world.h"

namespace standin_game {

// Holds one station only: a second call replaces a request still pending, while request_track_drop
// queues each of its own.
void tune_radio(std::uint64_t station) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    w->pending_tune = station;
}

void request_track_drop(std::uint64_t station) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    w->pending_drops.push_back(station);
}

// Works under the station's own lock, not the World's mutex. With a radio_channel of 0x21 a busy
// station gets 0x31; one that is not busy gets 0x21 if the manager has it tuned, and -1 otherwise.
void set_station_busy(std::uint64_t station, bool busy) {
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_at(*w, station);
    if (s == nullptr) return;
    std::lock_guard lock(s->lock);
    const bool tuned = load<std::uint64_t>(w->manager + manager_field::TUNED) == station;
    // Another car's radio, on another channel than the player's.
    store<std::int32_t>(station + station_field::ACTIVITY, busy ? w->options.radio_channel + 0x10 : tuned ? w->options.radio_channel : -1);
}

// Both positions are stored under the stream's game lock, so code that takes this lock never sees
// a new write position with an old fill. An unknown station is ignored.
void set_ring_positions(std::uint64_t station, std::uint32_t write, std::uint32_t fill) {
    if (world() == nullptr || station_at(*world(), station) == nullptr) return;
    const std::uint64_t stream = station + station_field::STREAM;
    lock_game_lock(stream + stream_field::LOCK);
    store_shared<std::uint32_t>(stream + stream_field::WRITE, write);
    store_shared<std::uint32_t>(stream + stream_field::FILL, fill);
    unlock_game_lock(stream + stream_field::LOCK);
}

// Holds the stream's lock on another thread for ms milliseconds. Returns once a station update is
// waiting for a lock, or after about ms if none comes; the result is true either way, and false
// only without a game or for an unknown station.
bool stall_ring(std::uint64_t station, std::uint32_t ms) {
    World* w = world();
    if (w == nullptr || station_at(*w, station) == nullptr) return false;
    // Cleared before the thread starts, so a time left by an earlier stall cannot be taken for
    // this one's.
    w->stall_released_at.store(0);
    // Shared ownership keeps the flag alive for whichever of the thread and this call finishes
    // last.
    const auto taken = std::make_shared<std::atomic<bool>>(false);
    // Joined with the game's other threads when they stop.
    w->threads.emplace_back([w, station, ms, taken] {
        const std::uint64_t stream = station + station_field::STREAM;
        lock_game_lock(stream + stream_field::LOCK);
        // All of the ring is free now: the next top-up takes the lock.
        store_shared<std::uint32_t>(stream + stream_field::FILL, 0);
        // Set only after the lock is held and the ring emptied, so the wait below cannot end
        // before the stall has begun.
        taken->store(true);
        platform::sleep_ms(ms);
        // Stamped before the unlock, so whoever gets the lock next finds the time already there
        // and not later than its own start.
        w->stall_released_at.store(platform::monotonic_nanos());
        unlock_game_lock(stream + stream_field::LOCK);
    });
    while (!taken->load()) platform::sleep_ms(1);
    // Until the station's next top-up waits for the lock inside its hook.
    const std::uint64_t until = platform::monotonic_nanos() + std::uint64_t{ms} * 1000000;
    while (station_updates_waiting_for_locks() == 0 && platform::monotonic_nanos() < until) platform::sleep_ms(1);
    return true;
}

// Gives 0 while a stall still lasts, and also when there is no game.
std::uint64_t ring_stall_released_at() {
    World* w = world();
    return w == nullptr ? 0 : w->stall_released_at.load();
}

void meet_list_reader(std::function<void()> writer) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    w->between_list_reads = std::move(writer);
}

// Getting back into a car does not restore the enabled radio; the script function has to be called
// again.
void set_car(const CarState& car) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    w->car = car;
    if (!car.in_car) w->car_radio_enabled = false;
}

// Replaces the whole set of faults except the two function ones, which keep their values from the
// start whatever the caller passes.
void set_game_faults(const GameFaults& faults) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    const GameFaults before = w->faults;
    w->faults = faults;
    w->faults.different_function = before.different_function;
    w->faults.unreadable_function = before.unreadable_function;
    show_manager_pointer(*w);
    // Entries are 8 bytes apart with the hash first, so index 5 is at 40. Writing only on a change
    // leaves the entry alone when other faults are switched.
    if (faults.no_outside_audio_sound != before.no_outside_audio_sound)
        store<std::uint32_t>(w->sound_table + 8 * w->outside_audio_index,
                             faults.no_outside_audio_sound ? 0x0BADBAD0u : OUTSIDE_AUDIO_HASH);
    w->no_sample_text.store(faults.no_sample_text);
    apply_memory_faults(w);
    // A count from set_texture_file_count survives as long as this fault stays the same. Switching
    // the fault off brings back the count from the options, not the one set since.
    if (faults.full_texture_table != before.full_texture_table)
        store<std::uint32_t>(w->base + TEXTURE_FILE_COUNT_OFFSET,
                             faults.full_texture_table ? MAX_TEXTURE_FILES : w->options.texture_file_count);
}

void set_texture_file_count(std::uint32_t count) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    store<std::uint32_t>(w->base + TEXTURE_FILE_COUNT_OFFSET, count);
}

// Carries over whatever hash the old entry holds, so a sound missing through a fault stays missing
// at its new place. The hash is read before the old entry is overwritten, which also makes a move
// to the same index harmless. The entry at index loses its former hash.
void move_outside_audio_sound(std::uint32_t index) {
    World* w = world();
    if (w == nullptr || index >= SOUND_TABLE_ENTRIES) return;
    std::lock_guard guard(w->mutex);
    const std::uint32_t old_hash = load<std::uint32_t>(w->sound_table + 8 * w->outside_audio_index);
    store<std::uint32_t>(w->sound_table + 8 * w->outside_audio_index, 0x0BADBAD0u);
    w->outside_audio_index = index;
    store<std::uint32_t>(w->sound_table + 8 * index, old_hash);
}

} // namespace standin_game

namespace standin_game {

// Sets error only on failure. If the audio thread does not start, the image just made is destroyed
// again, so a failed load leaves none behind.
std::optional<std::uint64_t> load_game_image(const std::string& image, std::string& error) {
    if (image != "default") {
        error = "no stand-in game image named \"" + image + "\" (there is \"default\")";
        return std::nullopt;
    }
    const auto base = create_game_image();
    if (!base) {
        error = "the stand-in game could not have its memory";
        return std::nullopt;
    }
    if (!start_game_audio()) {
        error = "the stand-in game could not start its audio thread";
        destroy_game_image();
        return std::nullopt;
    }
    return base;
}

} // namespace standin_game
