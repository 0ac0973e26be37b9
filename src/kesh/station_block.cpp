// Preparing a station's block for the radio list: the one it has already
// (reuse), or a new one the game constructs from a wheel station's layout.
#include "kesh/station_block.h"

#include "host.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/text_lookup.h"

namespace {

constexpr float VOLUME_OFFSET_DB = 10.0f;

bool write_sound_reference(std::uint64_t block, const SoundReference& reference) {
    return write_game_bytes(block + block_field::SOUND_REFERENCE, reference);
}

// The track counts as still set only while the flag is not 0 and the block's track reference
// points at the target inside the same block. An unreadable reference counts as lost, so
// renew_block starts the track again.
bool endless_track_still_set(std::uint64_t block, std::uint32_t set) {
    const auto reference = read_game_u64(block + block_field::TRACK_REFERENCE);
    return set != 0 && reference && *reference == block + block_field::TRACK_REFERENCE_TARGET;
}

// Renews what a block that exists already needs; false when the station
// cannot stand on the radio.
bool renew_block(std::uint64_t block, std::uint32_t id) {
    // The reference is made anew and overwritten at each renewal, even when the endless track is
    // still set. The hooks come last, once the track is set or has been started.
    const auto reference = make_sound_reference(id);
    if (!reference) return false;
    const auto set = read_game_u32(block + block_field::ENDLESS_TRACK_SET);
    if (!set || !write_sound_reference(block, *reference)) return false;
    if (!endless_track_still_set(block, *set) && !start_endless_track(block)) return false;
    return install_emitter_hooks(block);
}

std::optional<std::uint64_t> create_block(const StationInfo& info, const std::vector<std::uint64_t>& game_stations,
                                          std::optional<std::uint16_t> slot_value) {
    const auto manager = read_game_u64(GAME_BASE.load(std::memory_order_relaxed) + game_offset::RADIO_MANAGER_POINTER);
    std::optional<LayoutTemplate> chosen;
    // A template needs a readable manager and at least two game stations; otherwise chosen stays
    // empty and takes the same exit as a failed choice.
    if (manager && *manager != 0 && game_stations.size() >= 2)
        chosen = choose_template(game_stations, read_game_u64(*manager + manager_field::TUNED));
    if (!chosen) {
        log("no plain wheel station to take the settings layout from: no station added");
        return std::nullopt;
    }
    const auto reference = make_sound_reference(info.id);
    if (!reference) {
        log("the game has no sound for outside audio: no station added");
        return std::nullopt;
    }
    const auto made = create_station_block(STATION_BLOCK_SIZE);
    if (!made) return std::nullopt;
    const std::uint64_t block = *made;

    const StationLayout layout[1] = {station_layout_from(chosen->layout, info.id)};
    // The layout and the sound reference have to be in the block before CONSTRUCT_STATION, which
    // is handed the layout's address inside the block.
    if (!write_game_layouts(block + block_field::LAYOUT, layout) || !write_sound_reference(block, *reference))
        return std::nullopt;
    call_game_function<void>(game_function::CONSTRUCT_STATION, block, block + block_field::LAYOUT);
    call_game_function<void>(game_function::FINISH_STATION, block);
    const std::uint8_t settled[1] = {0};
    write_game_bytes(block + block_field::FRESH, settled);
    // A value the game gave an earlier block is passed on to this one. Without one the field stays
    // as the game's calls left it, and apply leaves room for just one station in that pass.
    if (slot_value) {
        const std::uint16_t value[1] = {*slot_value};
        write_game_u16s(block + block_field::SLOT_VALUE, value);
    }
    attach_ring(block);

    const auto index = station_block_index(block);
    if (!index) return std::nullopt;
    // The display label number at 0x944 starts at L.
    const std::uint32_t label[2] = {0, label_number(*index)};
    // Puts 0 at the reference target and the label number in the four bytes behind it, before the
    // endless track is started.
    const bool labelled = write_game_u32s(block + block_field::TRACK_REFERENCE_TARGET, label);
    if (!labelled || !start_endless_track(block) || !install_emitter_hooks(block)) {
        log("the game refused the endless track: no station added");
        return std::nullopt;
    }
    return block;
}

// What every prepared block gets: its order number, volume and name.
std::optional<std::uint64_t> finish_block(std::uint64_t block, const RadioState& state, const StationInfo& info,
                                          std::uint32_t order) {
    const std::uint32_t order_value[1] = {order};
    const bool ordered = write_game_u32s(block + block_field::ORDER, order_value);
    // A state volume of -4 gives the block -14.
    const float volume = state.volume - VOLUME_OFFSET_DB;
    write_game_bytes(block + block_field::VOLUME, std::span(reinterpret_cast<const std::uint8_t*>(&volume), sizeof volume));
    // The name is registered by the block's index, so a block that has none cannot be finished.
    const auto index = station_block_index(block);
    if (!index) return std::nullopt;
    register_station_name(*index, info.name);
    if (!ordered) return std::nullopt;
    return block;
}

} // namespace

std::optional<std::uint64_t> prepare_station_block(const RadioState& state, const StationInfo& info,
                                                   const std::vector<std::uint64_t>& game_stations,
                                                   std::optional<std::uint16_t> slot_value, std::uint32_t order) {
    // Looked up by station id, so a station prepared before gets its block back instead of a
    // second one.
    std::optional<std::uint64_t> block = find_station_block(info.id);
    if (block) {
        // A failed renewal does not fall back to create_block, which would leave two blocks for
        // one station id.
        if (!renew_block(*block, info.id)) return std::nullopt;
    } else {
        block = create_block(info, game_stations, slot_value);
        if (!block) return std::nullopt;
    }
    // Both paths end here, so a reused block also takes the current order, volume and name.
    return finish_block(*block, state, info, order);
}
