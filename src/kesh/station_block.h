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
inline constexpr std::uint32_t SOUND_CODE_BITS = 0x180000;
// The most sound table entries one search reads.
inline constexpr std::uint32_t MAX_SOUND_ENTRIES = 0x80000;

using SoundReference = std::array<std::uint8_t, 20>;

// A layout a new block can take over: a plain wheel station's.
bool is_template_layout(const StationLayout& layout);
struct LayoutTemplate {
    std::uint64_t station = 0;
    StationLayout layout;
};
// Among the game stations from the second one on, skipping the tuned one and
// those whose layout cannot be read: the template with the lowest rank, the
// earlier one on equal ranks; none when there is none.
std::optional<LayoutTemplate> choose_template(const std::vector<std::uint64_t>& game_stations,
                                              std::optional<std::uint64_t> tuned);
// The template's layout for the station: its id at 8, zero at 56 to 63.
StationLayout station_layout_from(const StationLayout& template_layout, std::uint32_t station_id);

// The reference to the game's outside-audio sound for the station; none when
// the game has no such sound. Remembers the sound's index (SOUND_CACHE).
std::optional<SoundReference> make_sound_reference(std::uint32_t station_id);
SoundReference sound_reference(std::uint32_t station_id, std::uint32_t sound_code);
bool start_endless_track(std::uint64_t block);
void attach_ring(std::uint64_t block);
std::optional<std::uint64_t> prepare_station_block(const RadioState& state, const StationInfo& info,
                                                   const std::vector<std::uint64_t>& game_stations,
                                                   std::optional<std::uint16_t> slot_value, std::uint32_t order);
// Tuned in, busy (0x61C not -1) or with a current track.
bool must_stay_on_radio(std::uint64_t manager, std::uint64_t station);
