#include "game_objects.h"

#include <cstdio>

#include "game_memory.h"

namespace standin_game {

// The longest result, 0x and 16 digits, fits the buffer with its terminator. Zero comes out as
// plain 0, since the # flag adds no prefix to it.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

StationRecord* station_at(World& w, std::uint64_t object) {
    std::lock_guard guard(w.mutex);
    const auto found = w.station_by_object.find(object);
    return found == w.station_by_object.end() ? nullptr : found->second;
}

// An address below the offset cannot lie inside a station block. Without the test the subtraction
// would wrap around to a huge address.
StationRecord* station_of_emitter(World& w, std::uint64_t emitter) {
    return emitter < station_field::EMITTER ? nullptr : station_at(w, emitter - station_field::EMITTER);
}

StationRecord* station_of_stream(World& w, std::uint64_t stream) {
    return stream < station_field::STREAM ? nullptr : station_at(w, stream - station_field::STREAM);
}

// Goes back in two steps, from container to emitter and from emitter to station, each with its own
// range test.
StationRecord* station_of_container(World& w, std::uint64_t container) {
    return container < emitter_field::TRACKS ? nullptr : station_of_emitter(w, container - emitter_field::TRACKS);
}

// Registering an object twice gives the first record back and ignores the new game_owned value.
// The map stores a pointer to the list's element, so the list must be of a kind that does not move
// its elements when it grows.
StationRecord& register_station(World& w, std::uint64_t object, bool game_owned) {
    std::lock_guard guard(w.mutex);
    const auto found = w.station_by_object.find(object);
    if (found != w.station_by_object.end()) return *found->second;
    StationRecord& s = w.stations.emplace_back();
    s.object = object;
    s.game_owned = game_owned;
    w.station_by_object[object] = &s;
    return s;
}

void construct_station_object(World& w, StationRecord& s, std::uint64_t layout) {
    const std::uint64_t b = s.object;
    store<std::uint64_t>(b + station_field::CLASS, w.base + EMITTER_VTABLE_OFFSET - 0x1000);
    store<std::uint16_t>(b + station_field::SLOT_VALUE, 0xFFFF);
    store<std::uint64_t>(b + station_field::LAYOUT, layout);
    store<std::int32_t>(b + station_field::ACTIVITY, -1);
    store<std::uint8_t>(b + station_field::FRESH, 1);
    // Stage 1 is not enough for tuning: request_tune turns down a station below stage 2.
    s.stage = 1;
}

void construct_station_emitter(World& w, StationRecord& s) {
    // This has to come before the fields are written again: it frees the voices of a track left
    // from an earlier construction, which nothing would point at once the container is cleared.
    release_track(w, s);
    const std::uint64_t e = s.object + station_field::EMITTER;
    store<std::uint64_t>(e + emitter_field::VTABLE, w.base + EMITTER_VTABLE_OFFSET);
    store_shared<double>(e + emitter_field::POSITION, -1.0);
    store<std::uint32_t>(e + emitter_field::STATE, EMITTER_CONSTRUCTED);
    // All zero means free, with no owner and no recursion, so no thread may hold this lock when
    // the emitter is constructed again.
    std::memset(reinterpret_cast<void*>(e + emitter_field::LOCK), 0, 0x20);
    store<std::uint64_t>(e + emitter_field::CATEGORY, w.category_object);
    store<std::uint64_t>(e + emitter_field::BANK, w.bank_object);
    std::memset(reinterpret_cast<void*>(e + emitter_field::TRACKS), 0, 0x10);
    s.emitter_constructed = true;
    s.sound_reference = 0;
}

void construct_station_stream(StationRecord& s) {
    const std::uint64_t p = s.object + station_field::STREAM;
    store<std::uint64_t>(p + stream_field::CLASS, 0x4D41455254534D43u);
    std::memset(reinterpret_cast<void*>(p + stream_field::LOCK), 0, 0x20);
    store<std::uint64_t>(p + stream_field::RING, 0);
    store<std::uint32_t>(p + stream_field::RING_SIZE, 0);
    store<std::uint32_t>(p + stream_field::WRITE, 0);
    store<std::uint32_t>(p + stream_field::FILL, 0);
    store<std::uint8_t>(p + stream_field::LOOP, 0);
    store<std::uint8_t>(p + stream_field::BOUND, 0);
    store<std::uint32_t>(p + stream_field::MODE, 0);
    s.ring_seen.store(false, std::memory_order_relaxed);
    s.stream_constructed = true;
    s.stream_bound = false;
    s.ring = 0;
    s.ring_size = 0;
}

// Takes no lock: callers hold the world mutex, and the pointer is good only as long as the record
// stays live. Dead records are passed over, because their address may still match.
TrackRecord* track_at(World& w, std::uint64_t address) {
    for (TrackRecord& t : w.tracks)
        if (t.live && t.address == address) return &t;
    return nullptr;
}

// Gives 0 for a pool other than 0 and 1 or a number past the pool's end, which callers read as no
// voice. Otherwise the address is the pool's array plus the number times the voice size, so number
// 2 starts two voice sizes in.
std::uint64_t voice_at(const World& w, std::size_t pool, std::uint16_t number) {
    if (pool > 1 || number >= VOICES_PER_POOL) return 0;
    const std::uint64_t array = load<std::uint64_t>(w.pools + pool * VOICE_POOL_SIZE + VOICE_POOL_ARRAY);
    return array + number * VOICE_SIZE;
}

void release_track(World& w, StationRecord& s) {
    std::lock_guard guard(w.mutex);
    // Makes a second release harmless: the first one leaves the station's track at 0.
    if (s.track == 0) return;
    if (TrackRecord* t = track_at(w, s.track)) {
        const auto free_voice = [&](std::size_t pool, std::uint16_t number) {
            // A number out of range stands for a voice the track does not have. It must be turned
            // away here, since voice_at would give 0 for the memset and the number would index
            // past voice_used.
            if (number >= VOICES_PER_POOL) return;
            const std::uint64_t v = voice_at(w, pool, number);
            std::memset(reinterpret_cast<void*>(v), 0, VOICE_SIZE);
            w.voice_used[pool][number] = false;
        };
        free_voice(TRACK_VOICE_POOL, t->voices[0]);
        free_voice(TRACK_VOICE_POOL, t->voices[1]);
        free_voice(STREAM_VOICE_POOL, t->stream_voice);
        std::memset(reinterpret_cast<void*>(t->address), 0, TRACK_SIZE);
        t->live = false;
        t->station = nullptr;
        t->stream = 0;
    }
    // Done even when no live record was found, so the emitter never keeps pointing at a track the
    // station no longer has.
    std::memset(reinterpret_cast<void*>(s.object + station_field::EMITTER + emitter_field::TRACKS), 0, 0x10);
    s.track = 0;
}

namespace {

// The serial tells a new track from an old one at the same address. A station without a track has
// the mark 0 and 0.
struct TrackMark {
    std::uint64_t track = 0;
    std::uint16_t serial = 0;
};

TrackMark track_mark(World& w, StationRecord& s) {
    std::lock_guard guard(w.mutex);
    const TrackRecord* t = s.track == 0 ? nullptr : track_at(w, s.track);
    return t == nullptr ? TrackMark{} : TrackMark{t->address, t->serial};
}

// A track made inside the call must leave it finished, with the value it was
// made for at 0x9C of the emitter.
void check_new_track(World& w, StationRecord& s, const TrackMark& before) {
    bool finished = true;
    std::int32_t activity = 0;
    {
        // The values are copied under the mutex and judged after it is let go, so the reports
        // below do not run with it held. No track, or the same one as before, leaves nothing to
        // check.
        std::lock_guard guard(w.mutex);
        const TrackRecord* t = s.track == 0 ? nullptr : track_at(w, s.track);
        if (t == nullptr || (t->address == before.track && t->serial == before.serial)) return;
        finished = t->setup.finished;
        activity = t->activity;
    }
    if (!finished)
        report_problem_once(w, s, "the track of station " + hex(s.object) + " was made from a setup that game function 11 never finished");
    const auto written = peek_game<std::int32_t>(s.object + station_field::EMITTER + 0x9C);
    if (!written || *written != activity)
        report_problem_once(w, s, "the emitter of station " + hex(s.object) + " holds " +
                                       (written ? std::to_string(*written) : std::string("nothing readable")) +
                                       " at 0x9C, not the value " + std::to_string(activity) + " its track was made for");
}

} // namespace

// Notes the track and the number of held locks, makes the call, then checks both. The table
// address is read from the emitter unchecked, so the emitter itself must be readable; the table
// entry and its target are checked first.
std::uint32_t call_emitter_slot(std::uint64_t emitter, std::size_t slot) {
    using Slot = std::uint32_t(PALVO_CALL*)(std::uint64_t);
    const std::uint64_t table = load<std::uint64_t>(emitter);
    const auto target = checked_load<std::uint64_t>(table + 8 * slot);
    if (!target || !readable(*target, 1)) {
        // The game would crash here; the stand-in reports it instead.
        report_problem("emitter slot " + std::to_string(slot) + " of " + hex(emitter) + " leads to " +
                       (target ? hex(*target) : std::string("an unreadable table entry")) + ", which cannot be read");
        return 0;
    }
    World* w = world();
    StationRecord* s = w == nullptr ? nullptr : station_of_emitter(*w, emitter);
    const TrackMark before = s == nullptr ? TrackMark{} : track_mark(*w, *s);
    // Locks the caller already held are not the hook's doing. With 1 held before and 3 after, only
    // those at index 1 and 2 are reported and freed.
    const std::size_t held_before = game_locks_held().size();
    const std::uint32_t result = reinterpret_cast<Slot>(*target)(emitter);
    // A copy, which the loop needs: each forced unlock erases from the thread's own list.
    const std::vector<std::uint64_t> held = game_locks_held();
    for (std::size_t i = held_before; i < held.size(); ++i) {
        report_problem("emitter slot " + std::to_string(slot) + " of " + hex(emitter) +
                       " returned with the game lock at " + hex(held[i]) + " still held");
        force_unlock_game_lock(held[i]); // or the game would stand still at its next take
    }
    if (s != nullptr) check_new_track(*w, *s, before);
    return result;
}

// Compares the table's address only and does not look at the entries in it.
bool emitter_table_known(const World& w, const StationRecord& s) {
    const std::uint64_t table = load<std::uint64_t>(s.object + station_field::EMITTER + emitter_field::VTABLE);
    return table == w.base + EMITTER_VTABLE_OFFSET || table == s.object + 0xA00;
}

void request_tune(World& w, std::uint64_t station, const char* by) {
    // Looked up before the guard because station_at takes the same mutex itself.
    StationRecord* s = station_at(w, station);
    std::lock_guard guard(w.mutex);
    if (!w.car_radio_enabled) {
        w.problems.push_back(std::string(by) + ": the car radio was tuned before it was switched on");
        return;
    }
    if (s == nullptr || s->stage < 2) {
        w.problems.push_back(std::string(by) + ": " + hex(station) + " is not a station object");
        return;
    }
    // The count comes from game memory, so the loop is also bounded by the list's capacity.
    const std::uint32_t count = load<std::uint32_t>(w.manager + manager_field::COUNT);
    bool listed = false;
    for (std::uint32_t i = 0; i < count && i < RADIO_LIST_CAPACITY; ++i)
        listed = listed || load<std::uint64_t>(w.manager + manager_field::LIST + 8 * i) == station;
    if (!listed) {
        w.problems.push_back(std::string(by) + ": station " + hex(station) + " is not on the radio list");
        return;
    }
    // Only noted here. A later request replaces one that is still pending.
    w.pending_tune = station;
}

} // namespace standin_game
