// Making the game's radio list agree with the radio state: the game's own
// stations stay, the plug-in's busy stations stay, and the wanted stations
// are prepared within the room the list has and added behind the game's.
#include <algorithm>
#include <cstdio>

#include "host.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/radio_list.h"
#include "kesh/station_block.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"

namespace {

bool contains(const std::vector<std::uint64_t>& list, std::uint64_t entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

std::optional<std::size_t> index_in(const std::vector<std::uint64_t>& registry, std::uint64_t address) {
    const auto found = std::find(registry.begin(), registry.end(), address);
    if (found == registry.end()) return std::nullopt;
    return static_cast<std::size_t>(found - registry.begin());
}

// The first slot value the game gave any of the plug-in's blocks, on the list or not.
std::optional<std::uint16_t> registry_slot_value(const std::vector<std::uint64_t>& registry) {
    // A value that cannot be read or is still 0xFFFF is passed over, so blocks with 0xFFFF, 7 and
    // 9 give 7. When no block has a value, the empty result makes apply add one station at a time.
    for (const std::uint64_t block : registry) {
        const auto value = read_game_u16(block + block_field::SLOT_VALUE);
        if (value && *value != 0xFFFF) return value;
    }
    return std::nullopt;
}

// The highest order number among the game's own stations that can be read.
std::uint32_t highest_order(const std::vector<std::uint64_t>& game_stations) {
    std::uint32_t highest = 0;
    for (const std::uint64_t station : game_stations) {
        const auto layout = read_game_u64(station + block_field::LAYOUT_ADDRESS);
        // A station whose layout address or order cannot be read is left out of the maximum. With
        // no readable station the result is 0 and the first added station gets order 1000.
        if (!layout) continue;
        if (const auto order = read_game_u32(*layout + 12)) highest = std::max(highest, *order);
    }
    return highest;
}

std::optional<double> read_game_f64(std::uint64_t address) {
    double value = 0;
    if (!read_game_bytes(address, &value, sizeof value)) return std::nullopt;
    return value;
}

// Restarts a block's emitter when it is not playing and can; true when it plays afterwards.
bool playing_after_restart(std::uint64_t block) {
    const auto position = read_game_f64(block + block_field::EMITTER_POSITION);
    // The negated test sends an unreadable position and NaN down the same path as a negative one.
    // The restart also needs a slot value other than 0xFFFF; without it the emitter is left alone
    // and the second read decides.
    if (!(position && *position >= 0.0)) {
        const auto slot = read_game_u16(block + block_field::SLOT_VALUE);
        if (slot && *slot != 0xFFFF)
            call_game_function<void>(game_function::RESTART_EMITTER, block + block_field::EMITTER, 0.0);
    }
    const auto after = read_game_f64(block + block_field::EMITTER_POSITION);
    return after && *after >= 0.0;
}

} // namespace

std::vector<std::uint64_t> add_wanted_stations(const RadioState& state, const std::vector<std::uint64_t>& game_stations,
                                               std::optional<std::uint16_t> slot_value, std::size_t room,
                                               std::uint32_t highest_game_order) {
    std::vector<std::uint64_t> added;
    for (std::size_t k = 0; k < room && k < state.infos.size(); ++k) {
        // With a highest game order of 5000, the first two stations get 6000 and 7000.
        const auto order = static_cast<std::uint32_t>(highest_game_order + ORDER_STEP * (k + 1));
        const auto block = prepare_station_block(state, state.infos[k], game_stations, slot_value, order);
        // Stopping instead of skipping keeps added[k] the block of infos[k]; apply relies on that
        // when it builds the display entries.
        if (!block) break;
        added.push_back(*block);
    }
    return added;
}

void RadioState::apply() {
    if (RADIO_RELEASED.load()) return;
    const auto manager = read_radio_manager();
    if (!manager) return;
    const auto old_list = read_radio_list(*manager);
    if (!old_list) return;

    const std::vector<std::uint64_t> registry = list_station_blocks();
    std::vector<std::uint64_t> ours;
    std::vector<std::uint64_t> game;
    for (const std::uint64_t entry : *old_list) (index_in(registry, entry) ? ours : game).push_back(entry);
    const std::optional<std::uint16_t> slot_value = registry_slot_value(registry);

    std::vector<std::uint64_t> kept;
    for (const std::uint64_t object : ours) {
        const auto id = read_game_u32(object + block_field::STATION_ID);
        const bool wanted = id && std::any_of(infos.begin(), infos.end(),
                                              [&](const StationInfo& info) { return info.id == *id; });
        // A wanted station is not kept here because add_wanted_stations prepares it again and
        // returns its block. An unreadable id counts as not wanted, so must_stay_on_radio alone
        // decides about that block.
        if (!wanted && must_stay_on_radio(*manager, object)) kept.push_back(object);
    }

    const std::size_t taken = game.size() + kept.size();
    // Without a slot value the game has not taken any of the plug-in's
    // stations yet: one at a time until it gives the first its value.
    const std::size_t room = !slot_value ? (taken < MAX_RADIO_STATIONS ? 1 : 0)
                                         : (taken < MAX_RADIO_STATIONS ? MAX_RADIO_STATIONS - taken : 0);
    const std::vector<std::uint64_t> added = add_wanted_stations(*this, game, slot_value, room, highest_order(game));

    std::vector<std::uint64_t> new_list;
    // Entries that remain hold their old places, so the same stations give an equal list and no
    // rewrite. Old g1, g2, a with a and b added becomes g1, g2, a, b.
    for (const std::uint64_t entry : *old_list)
        if (contains(game, entry) || contains(kept, entry) || contains(added, entry)) new_list.push_back(entry);
    for (const std::uint64_t block : added)
        if (!contains(*old_list, block)) new_list.push_back(block);

    // Listed again because add_wanted_stations may have created blocks that the first snapshot
    // does not hold, and each name label is derived from the block's index.
    const std::vector<std::uint64_t> registry_now = list_station_blocks();
    std::vector<NewDisplayEntry> entries;
    for (std::size_t k = 0; k < std::min(infos.size(), added.size()); ++k) {
        const auto index = index_in(registry_now, added[k]);
        if (!index) continue;
        entries.push_back({infos[k].id, name_label_hash(label_number(*index)), infos[k].logo});
    }
    std::vector<std::uint32_t> dropped;
    // The ids of stations added again are dropped as well: their old display entries give way to
    // the new ones instead of standing beside them. Kept stations are spared because they get no
    // new entry.
    for (const std::uint64_t block : registry_now) {
        if (contains(kept, block)) continue;
        if (const auto id = read_game_u32(block + block_field::STATION_ID)) dropped.push_back(*id);
    }
    const bool listed = patch_display_table(*manager, dropped, entries);

    if (new_list != *old_list && !rewrite_radio_list(*manager, *old_list, new_list)) return;

    const std::uint8_t changed[1] = {1};
    write_game_bytes(*manager + manager_field::CHANGED, changed);
    bool all_play = true;
    // The call stands left of the && so that one silent emitter does not stop the later blocks
    // from being restarted.
    for (const std::uint64_t block : added) all_play = playing_after_restart(block) && all_play;

    // A kept station still has to leave and a silent emitter still has to start, so the state does
    // not count as applied yet.
    if (!all_play || !kept.empty()) {
        applied = false;
        return;
    }
    const std::size_t game_room = game.size() < MAX_RADIO_STATIONS ? MAX_RADIO_STATIONS - game.size() : 0;
    // With 20 game stations and three infos the target is min(3, 235) = 3. A pass without a slot
    // value adds at most one of them and leaves applied false.
    applied = added.size() == std::min(infos.size(), game_room);
    if (applied) {
        char line[128];
        std::snprintf(line, sizeof line, "%zu stations on the radio beside the game's %zu, listed %s", added.size(),
                      game.size(), listed ? "true" : "false");
        log(line);
    }
}
