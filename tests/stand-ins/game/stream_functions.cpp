// Game functions 17 to 21: the game's lock, and the PCM stream that plays a
// station block's ring.
#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "world.h"

namespace standin_game::behaviour {

// An address that is not 8-byte aligned or lacks 0x20 readable bytes is reported and nothing is
// locked. The caller gets no result to tell it so and runs on without the lock.
void PALVO_CALL take_lock(std::uint64_t lock) {
    if (probed(17, {word(lock)})) return;
    if (world() == nullptr) return;
    if (!readable(lock, 0x20) || lock % 8 != 0) {
        report_problem("game function 17: " + hex(lock) + " is not a lock");
        return;
    }
    lock_game_lock(lock);
}

void PALVO_CALL release_lock(std::uint64_t lock) {
    if (probed(18, {word(lock)})) return;
    if (world() == nullptr) return;
    if (!readable(lock, 0x20) || lock % 8 != 0) {
        report_problem("game function 18: " + hex(lock) + " is not a lock");
        return;
    }
    // Unlocking fails when the calling thread is not the holder, so an unpaired release shows up
    // as a problem report.
    if (!unlock_game_lock(lock)) report_problem("game function 18: the lock at " + hex(lock) + " is not held by this thread");
}

// Past the probe, every path returns the stream's address, even after a reported problem, so the
// return value does not tell whether the stream was constructed. The station must have been
// through function 0 first.
std::uint64_t PALVO_CALL construct_stream(std::uint64_t stream) {
    if (probed(19, {word(stream)})) return 0;
    World* w = world();
    if (w == nullptr) return stream;
    StationRecord* s = station_of_stream(*w, stream);
    if (s == nullptr || s->stage < 1) {
        report_problem("game function 19: " + hex(stream) + " is not the stream of a station");
        return stream;
    }
    std::lock_guard station(s->lock);
    construct_station_stream(*s);
    return stream;
}

// Needs a stream constructed by function 19. The ring's address and size go both into the stream's
// fields in game memory and into the station's record.
void PALVO_CALL bind_ring(std::uint64_t stream, std::uint64_t ring, std::uint32_t size, std::uint8_t loop,
                          std::uint32_t parts) {
    if (probed(20, {word(stream), word(ring), word(size), word(loop), word(parts)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_of_stream(*w, stream);
    if (s == nullptr || !s->stream_constructed) {
        report_problem("game function 20: " + hex(stream) + " is not a constructed stream");
        return;
    }
    // Only these faults refuse the ring: no bytes, a size that is not a multiple of 4, or memory
    // that cannot be read. The mismatches tested further down are reported, and the ring is bound
    // all the same with the values given.
    if (size == 0 || size % 4 != 0 || !readable(ring, size)) {
        report_problem("game function 20: a ring of " + std::to_string(size) + " bytes at " + hex(ring));
        return;
    }
    std::lock_guard station(s->lock);
    if (load<std::uint32_t>(stream + stream_field::MODE) != 1)
        report_problem("game function 20: the stream's mode at 0x58 is not 1");
    // A station block's ring follows its object part, and the game plays it
    // as one looping part.
    if (ring != s->object + station_field::RING || size != RING_BYTES)
        report_problem("game function 20: a ring of " + std::to_string(size) + " bytes at " + hex(ring) +
                       ", not the station's " + std::to_string(RING_BYTES) + " at " + hex(s->object + station_field::RING));
    if (loop != 1 || parts != 1)
        report_problem("game function 20: loop " + std::to_string(loop) + " and " + std::to_string(parts) +
                       " parts, not loop 1 and 1 part");
    store<std::uint64_t>(stream + stream_field::RING, ring);
    store<std::uint32_t>(stream + stream_field::RING_SIZE, size);
    store<std::uint8_t>(stream + stream_field::LOOP, loop);
    store<std::uint32_t>(stream + 0x54, parts);
    store<std::uint8_t>(stream + stream_field::BOUND, 1);
    s->stream_bound = true;
    s->ring = ring;
    s->ring_size = size;
}

// Empties the ring by setting its write position and fill to 0. The binding and the bytes in the
// ring stay as they are.
void PALVO_CALL reset_stream(std::uint64_t stream) {
    if (probed(21, {word(stream)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_of_stream(*w, stream);
    if (s == nullptr || !s->stream_constructed) {
        report_problem("game function 21: " + hex(stream) + " is not a constructed stream");
        return;
    }
    std::lock_guard station(s->lock);
    // Both positions are cleared under one hold of the stream lock, so a thread that takes the
    // lock cannot find one reset and the other not. The station lock is taken before it.
    lock_game_lock(stream + stream_field::LOCK);
    store_shared<std::uint32_t>(stream + stream_field::WRITE, 0);
    store_shared<std::uint32_t>(stream + stream_field::FILL, 0);
    unlock_game_lock(stream + stream_field::LOCK);
}

} // namespace standin_game::behaviour

namespace standin_game {
namespace {

// Packs both positions into one value that fits a single atomic: write in the low 32 bits, fill in
// the high ones. Write 4096 and fill 8192 give 0x0000200000001000. The two loads are separate, so
// they belong together only while the stream lock is held.
std::uint64_t ring_positions(std::uint64_t stream) {
    return std::uint64_t{load_shared<std::uint32_t>(stream + stream_field::WRITE)} |
           std::uint64_t{load_shared<std::uint32_t>(stream + stream_field::FILL)} << 32;
}

StationRecord* station_of_stream_lock(std::uint64_t lock, World*& w) {
    w = world();
    // A lock address below the field's offset would wrap around in the subtraction. Null also
    // comes back for locks that are not in a station's stream, and the callers ignore those.
    if (w == nullptr || lock < stream_field::LOCK) return nullptr;
    return station_of_stream(*w, lock - stream_field::LOCK);
}

} // namespace

// The ring's positions change only under the stream lock: what changed
// between its last release and this take was written without it.
void game_lock_taken(std::uint64_t lock) {
    World* w = nullptr;
    StationRecord* s = station_of_stream_lock(lock, w);
    // Until the first release there is no snapshot to compare with, so the first take is not
    // judged.
    if (s == nullptr || !s->ring_seen.load(std::memory_order_relaxed)) return;
    const std::uint64_t before = s->ring_at_release.load(std::memory_order_relaxed);
    const std::uint64_t now = ring_positions(lock - stream_field::LOCK);
    // The exchange runs only when the positions differ, so the flag is set by a real change and
    // each station is reported once at most.
    if (now == before || s->ring_fault_reported.exchange(true)) return;
    const auto text = [](std::uint64_t p) {
        return "write " + std::to_string(p & 0xFFFFFFFF) + ", fill " + std::to_string(p >> 32);
    };
    report_problem("the ring positions of station " + hex(s->object) +
                                    " changed without the stream lock (" + text(before) + " became " + text(now) + ")");
}

// Must run while the lock is still held. After the real release another thread could move the
// positions properly, and the snapshot would mix in its changes.
void game_lock_freed(std::uint64_t lock) {
    World* w = nullptr;
    StationRecord* s = station_of_stream_lock(lock, w);
    if (s == nullptr) return;
    s->ring_at_release.store(ring_positions(lock - stream_field::LOCK), std::memory_order_relaxed);
    // Set after the snapshot is stored. Relaxed order is enough as long as the stream lock, held
    // around both hooks, orders them between threads.
    s->ring_seen.store(true, std::memory_order_relaxed);
}

} // namespace standin_game
