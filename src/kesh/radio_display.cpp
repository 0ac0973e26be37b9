// The radio manager's display table: a new table is written whole before its
// address is stored, and the old one is left in place for the game's threads.
#include <algorithm>
#include <cstring>

#include "kesh/memory.h"
#include "kesh/radio_list.h"
#include "kesh/textures.h"
#include "platform/platform.h"

bool patch_display_table(std::uint64_t manager, const std::vector<std::uint32_t>& ids_to_drop,
                         const std::vector<NewDisplayEntry>& new_entries) {
    const auto table = read_game_u64(manager + manager_field::DISPLAY_TABLE);
    const auto count = read_game_u16(manager + manager_field::DISPLAY_COUNT);
    // A manager without a table is left alone: nothing here builds one from scratch.
    if (!table || *table == 0 || !count) return false;
    const auto old_entries = read_game_display_entries(*table, *count);
    if (!old_entries) return false;

    std::vector<StationDisplayEntry> entries;
    for (const StationDisplayEntry& entry : *old_entries)
        if (std::find(ids_to_drop.begin(), ids_to_drop.end(), entry.id) == ids_to_drop.end()) entries.push_back(entry);
    const std::vector<StationDisplayEntry> added = logo_texture_hashes(new_entries);
    entries.insert(entries.end(), added.begin(), added.end());
    // The comparison includes the order: a station dropped from the middle and added again at the
    // end makes a new table even if its entry is the same.
    if (entries == *old_entries) return true;

    // One zero entry follows the last.
    const std::size_t bytes = (entries.size() + 1) * sizeof(StationDisplayEntry);
    const std::uint64_t new_table = platform::allocate(bytes, platform::Protection::read_write);
    if (new_table == 0) return false;
    // The image starts zeroed and is one entry longer than the copied data, so the closing zero
    // entry needs no write of its own.
    std::vector<std::uint8_t> image(bytes, 0);
    std::memcpy(image.data(), entries.data(), entries.size() * sizeof(StationDisplayEntry));
    const std::uint64_t address[1] = {new_table};
    const auto n = static_cast<std::uint16_t>(entries.size());
    // Two adjacent 16-bit counts are stored in one write, both with the new length; the closing
    // zero entry is not counted.
    const std::uint16_t counts[2] = {n, n};
    // If the new table's contents cannot be written, the chain stops here and the manager keeps
    // its old address and counts.
    return write_game_bytes(new_table, image) && write_game_u64s(manager + manager_field::DISPLAY_TABLE, address) &&
           write_game_u16s(manager + manager_field::DISPLAY_COUNT, counts);
}
