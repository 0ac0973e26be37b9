// Topping up a station block's sample ring through the station audio callback.
#include <algorithm>

#include "kesh/audio_hooks.h"
#include "kesh/layout.h"

namespace {

// The plug-in fills at least this much per call, or nothing.
constexpr std::uint32_t MIN_FILL_BYTES = 1024;
constexpr std::uint32_t FRAME_BYTES = 4;

std::uint32_t read_shared(std::uint64_t address) {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(address)).load(std::memory_order_acquire);
}

void write_shared(std::uint64_t address, std::uint32_t value) {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(address)).store(value, std::memory_order_release);
}

// The emitter plays: the game takes audio out of the ring only then.
bool emitter_plays(std::uint64_t block) {
    const double position =
        std::atomic_ref<double>(*reinterpret_cast<double*>(block + block_field::EMITTER_POSITION))
            .load(std::memory_order_relaxed);
    return position >= 0.0; // false for NaN too
}

} // namespace

void fill_ring(std::uint64_t block) {
    fill_ring_with(block, station_callback());
}

void fill_ring_with(std::uint64_t block, StationCallback callback) {
    if (callback == nullptr) return;
    // Audio written for an emitter that does not play yet would wait in the
    // ring, and the car tuned in later would hear that stale half second and
    // then jump to the broadcast's moment: the ring is filled from when it plays.
    if (!emitter_plays(block)) return;
    // The hooks read and write their own block's fields directly. The game lowers the
    // fill after it took the audio out, so what the fill shows free is the
    // game's no more.
    const std::uint32_t id = read_shared(block + block_field::STATION_ID);
    const std::uint32_t write = read_shared(block + block_field::RING_WRITE);
    const std::uint32_t fill = read_shared(block + block_field::RING_FILL);
    const std::uint32_t free = fill > RING_BYTES ? 0 : static_cast<std::uint32_t>(RING_BYTES) - fill;
    if (write >= RING_BYTES || free < MIN_FILL_BYTES) return;

    const std::uint32_t n = free / FRAME_BYTES * FRAME_BYTES;
    const std::uint32_t first = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(RING_BYTES) - write);
    const std::uint32_t generation = read_shared(block + block_field::TRACK_GENERATION);
    const std::uint64_t ring = block + block_field::RING;
    // Outside the stream's lock: the audio goes into the part of the ring the game does not read.
    callback(id, generation, reinterpret_cast<std::int16_t*>(ring + write), first / 2);
    callback(id, generation, reinterpret_cast<std::int16_t*>(ring), (n - first) / 2);

    const std::uint64_t lock = block + block_field::STREAM_LOCK;
    call_game_function<void>(game_function::TAKE_LOCK, lock);
    const std::uint32_t filled = read_shared(block + block_field::RING_FILL);
    std::uint32_t next_write = write + n;
    if (next_write >= RING_BYTES) next_write -= static_cast<std::uint32_t>(RING_BYTES);
    write_shared(block + block_field::RING_WRITE, next_write);
    write_shared(block + block_field::RING_FILL, filled + n);
    call_game_function<void>(game_function::RELEASE_LOCK, lock);
}
