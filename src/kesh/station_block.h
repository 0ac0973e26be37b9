#pragma once
// Preparing a station object for one of the plug-in's stations: its block,
// the game's construction of it, the PCM ring, the endless track of outside
// audio, the hooks, its order number, volume and name.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kesh/layout.h"
#include "station.h"

struct RadioState;

inline constexpr std::uint32_t OUTSIDE_AUDIO_SOUND_HASH = 0xE32D8E20;

using SoundReference = std::array<std::uint8_t, 20>;

// The game station from the second one on whose layout is a plain wheel
// station's, lowest rank first; none when there is none.
std::optional<std::uint64_t> choose_template(const std::vector<std::uint64_t>& game_stations,
                                             std::optional<std::uint64_t> tuned);
std::optional<SoundReference> make_sound_reference(std::uint32_t station_id);
bool start_endless_track(std::uint64_t block);
void attach_ring(std::uint64_t block);
std::optional<std::uint64_t> prepare_station_block(const RadioState& state, const StationInfo& info,
                                                   const std::vector<std::uint64_t>& game_stations,
                                                   std::optional<std::uint16_t> slot_value, std::uint32_t order);
// Tuned in, busy (0x61C not -1) or with a current track.
bool must_stay_on_radio(std::uint64_t manager, std::uint64_t station);
