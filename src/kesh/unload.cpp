/*
 * Separates the plug-in's station blocks from the other entries of the game's radio list and
 * writes the list back without them. The hooked slots are restored first; then one reading of the
 * list yields both the entries that stay and the ids that go, which feed the list rewrite and the
 * display table. An entry that must_stay_on_radio holds back is kept even though it is ours.
 */
#include "kesh/unload.h"

#include <algorithm>
#include <cstdio>

#include "host.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"
#include "kesh/radio_list.h"
#include "kesh/station_block.h"

std::atomic<bool> RADIO_RELEASED{false};

namespace {

bool stays(std::uint64_t manager, const std::vector<std::uint64_t>& registry, std::uint64_t entry) {
    // With a registry of A and B, a list of X, A, B and only B held back, X and B stay and A goes.
    return std::find(registry.begin(), registry.end(), entry) == registry.end() || must_stay_on_radio(manager, entry);
}

} // namespace

void restore_all_hooked_slots() {
    for (const std::uint64_t block : list_station_blocks()) restore_hooked_slots(block);
}

bool stays_on_radio(std::uint64_t manager, std::uint64_t entry) {
    // The rule of stays for a single entry, asked of the block index instead of a registry copy.
    return !station_block_index(entry) || must_stay_on_radio(manager, entry);
}

std::vector<std::uint64_t> radio_list_without_ours(std::uint64_t manager, const std::vector<std::uint64_t>& list) {
    const std::vector<std::uint64_t> registry = list_station_blocks();
    std::vector<std::uint64_t> staying;
    for (const std::uint64_t entry : list)
        if (stays(manager, registry, entry)) staying.push_back(entry);
    return staying;
}

std::vector<std::uint32_t> ids_to_take_off(std::uint64_t manager, const std::vector<std::uint64_t>& list) {
    const std::vector<std::uint64_t> registry = list_station_blocks();
    std::vector<std::uint32_t> ids;
    for (const std::uint64_t entry : list) {
        if (stays(manager, registry, entry)) continue;
        // An entry whose id cannot be read adds none, yet is still left out of the staying list,
        // so there may be fewer ids than entries removed.
        if (const auto id = read_game_u32(entry + block_field::STATION_ID)) ids.push_back(*id);
    }
    return ids;
}

void take_stations_off_radio() {
    // First, and whatever the list looks like: the game keeps calling these slots.
    restore_all_hooked_slots();
    const auto manager = read_radio_manager();
    if (!manager) return;
    const auto list = read_radio_list(*manager);
    if (!list) return;
    const std::vector<std::uint64_t> staying = radio_list_without_ours(*manager, *list);
    const std::vector<std::uint32_t> ids = ids_to_take_off(*manager, *list);
    patch_display_table(*manager, ids, {});
    bool written = false;
    if (rewrite_radio_list(*manager, *list, staying)) {
        // Marked only after the rewrite succeeded; if either write fails, the log line ends in
        // false.
        const std::uint8_t changed[1] = {1};
        written = write_game_bytes(*manager + manager_field::CHANGED, changed);
    }
    char line[96];
    std::snprintf(line, sizeof line, "%zu stations taken off the radio %s", ids.size(), written ? "true" : "false");
    log(line);
}
