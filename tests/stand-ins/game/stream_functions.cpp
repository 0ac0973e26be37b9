// Game functions 17 to 21: the game's lock, and the PCM stream that plays a
// station block's ring.
#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "world.h"

namespace standin_game::behaviour {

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
    if (!unlock_game_lock(lock)) report_problem("game function 18: the lock at " + hex(lock) + " is not held by this thread");
}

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
    if (size == 0 || size % 4 != 0 || !readable(ring, size)) {
        report_problem("game function 20: a ring of " + std::to_string(size) + " bytes at " + hex(ring));
        return;
    }
    std::lock_guard station(s->lock);
    if (load<std::uint32_t>(stream + stream_field::MODE) != 1)
        report_problem("game function 20: the stream's mode at 0x58 is not 1");
    store<std::uint64_t>(stream + stream_field::RING, ring);
    store<std::uint32_t>(stream + stream_field::RING_SIZE, size);
    store<std::uint8_t>(stream + stream_field::LOOP, loop);
    store<std::uint32_t>(stream + 0x54, parts);
    store<std::uint8_t>(stream + stream_field::BOUND, 1);
    s->stream_bound = true;
    s->ring = ring;
    s->ring_size = size;
}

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
    lock_game_lock(stream + stream_field::LOCK);
    store<std::uint32_t>(stream + stream_field::WRITE, 0);
    store<std::uint32_t>(stream + stream_field::FILL, 0);
    unlock_game_lock(stream + stream_field::LOCK);
}

} // namespace standin_game::behaviour
