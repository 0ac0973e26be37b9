// The three hooked emitter slots, entered by game threads through a station
// block's table copy.
#include <atomic>

#include "host.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"

namespace {

using EmitterSlot = std::uint32_t(PALVO_CALL*)(std::uint64_t);

// Counts the calling game thread in IN_HOOK while it is inside a hook.
class InHook {
public:
    InHook() { IN_HOOK.fetch_add(1); }
    ~InHook() { IN_HOOK.fetch_sub(1); }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;
};

template <class T>
T read_direct(std::uint64_t address) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(address)).load(std::memory_order_relaxed);
}

// The game's own function of a slot, read from the game's table: the hooks
// run inside the game's call on a live emitter, so they read it directly.
EmitterSlot game_slot(std::size_t slot) {
    const std::uint64_t table = GAME_BASE.load(std::memory_order_relaxed) + game_offset::EMITTER_VTABLE;
    return reinterpret_cast<EmitterSlot>(read_direct<std::uint64_t>(table + 8 * slot));
}

template <class F>
void without_exceptions(F&& step) noexcept {
    try {
        step();
    } catch (...) {
        // A step that cannot finish is given up: the game's call goes on.
    }
}

void forget_track(std::uint64_t block) {
    const std::uint32_t none[1] = {0};
    write_game_u32s(block + block_field::TRACK_GENERATION, none);
}

} // namespace

std::uint32_t run_hooked_slot(std::size_t slot, std::uint64_t emitter) noexcept {
    const InHook counted;
    const std::uint64_t block = emitter - block_field::EMITTER;
    const EmitterSlot game = game_slot(slot);
    const auto activity = read_direct<std::int32_t>(block + block_field::ACTIVITY);
    const auto generation = read_direct<std::uint32_t>(block + block_field::TRACK_GENERATION);
    if (activity == -1 && generation == 0) return game(emitter);

    without_exceptions([&] { setup_track(emitter, block, activity); });
    const std::uint32_t result = game(emitter);
    without_exceptions([&] {
        const std::uint64_t track = call_game_function<std::uint64_t>(game_function::CURRENT_TRACK,
                                                                      emitter + emitter_field::TRACK_CONTAINER);
        if (track == 0) {
            forget_track(block);
            return;
        }
        set_track_sides(track);
        clear_voice_flag(track, block + block_field::STREAM);
        fill_ring(block);
    });
    return result;
}

std::uint32_t PALVO_CALL on_emitter_slot_7(std::uint64_t emitter) noexcept {
    return run_hooked_slot(7, emitter);
}

std::uint32_t PALVO_CALL on_emitter_slot_11(std::uint64_t emitter) noexcept {
    return run_hooked_slot(11, emitter);
}

std::uint32_t PALVO_CALL on_track_dropped(std::uint64_t emitter) noexcept {
    const InHook counted;
    // A log line that cannot be made does not keep the station from its new track.
    without_exceptions([] { log("the game dropped the track of a station: it gets a new one"); });
    REAPPLY_RADIO.store(true);
    // The next apply gives the block a new endless track.
    const std::uint64_t none[1] = {0};
    write_game_u64s(emitter + emitter_field::TRACK_REFERENCE, none);
    return game_slot(25)(emitter);
}
