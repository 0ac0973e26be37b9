#pragma once
// The road of the audio into the car: the emitter of each station block gets
// a copy of the game's emitter table with slots 7, 11 and 25 leading here.
// The hooks give the emitter a track that plays the block's PCM stream and
// top up the block's ring through STATION_CALLBACK.
//
// Everything the hooks run is on game threads: it lets no exception out and
// takes no lock of the plug-in's own (the station audio callback takes its
// own); the game's locks it takes through game functions.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kesh/memory.h"
#include "platform/abi.h"

// Game threads inside a hook or the text-lookup detour.
extern std::atomic<std::uint32_t> IN_HOOK;
// Every new track of any block takes the next value; the first is 1.
extern std::atomic<std::uint32_t> TRACK_GENERATION;
// Set by a hook that saw the game drop a station's track.
extern std::atomic<bool> REAPPLY_RADIO;

inline constexpr std::size_t HOOKED_SLOTS[3] = {7, 11, 25};

bool install_emitter_hooks(std::uint64_t block);
// Slots 7, 11 and 25 of the block's table copy lead into the game again.
void restore_hooked_slots(std::uint64_t block);

std::uint32_t PALVO_CALL on_emitter_slot_7(std::uint64_t emitter) noexcept;
std::uint32_t PALVO_CALL on_emitter_slot_11(std::uint64_t emitter) noexcept;
std::uint32_t PALVO_CALL on_track_dropped(std::uint64_t emitter) noexcept;
std::uint32_t run_hooked_slot(std::size_t slot, std::uint64_t emitter) noexcept;

struct TrackSetupValues {
    std::uint64_t manager = 0;
    std::uint32_t bank = 0;     // at ((emitter + 0x2F8) + 0xC)
    std::uint32_t category = 0; // at ((emitter + 0x2F0) + 8)
    std::uint16_t slot_value = 0;
    std::uint8_t setup_byte = 0;
    std::int32_t activity = 0;  // v, the block's value at 0x61C
};
std::optional<std::uint64_t> build_track(std::uint64_t emitter, const TrackSetupValues& values);
bool set_track_sides(std::uint64_t track);
void clear_voice_flag(std::uint64_t track, std::uint64_t stream);
void setup_track(std::uint64_t emitter, std::uint64_t block, std::int32_t activity);
// Tops up the block's ring through STATION_CALLBACK (nothing while it is empty).
void fill_ring(std::uint64_t block);
// The same through the given callback.
void fill_ring_with(std::uint64_t block, StationCallback callback);
