// The game station whose settings layout a new station block takes over.
#include <cstring>

#include "kesh/memory.h"
#include "kesh/station_block.h"

// Two 2-bit fields of the flags are tested, and each rules out only the value 01: flags 0x400
// fails the first test, while 0x000, 0x800 and 0xC00 pass it.
bool is_template_layout(const StationLayout& layout) {
    return (layout.flags & 0xC00) != 0x400 && (layout.flags & 0x3000) != 0x1000 && layout.field_56 == 0;
}

std::optional<LayoutTemplate> choose_template(const std::vector<std::uint64_t>& game_stations,
                                              std::optional<std::uint64_t> tuned) {
    std::optional<LayoutTemplate> best;
    // The first game station is never a template.
    for (std::size_t i = 1; i < game_stations.size(); ++i) {
        const std::uint64_t station = game_stations[i];
        if (tuned && station == *tuned) continue;
        const auto layout_address = read_game_u64(station + block_field::LAYOUT_ADDRESS);
        if (!layout_address) continue;
        StationLayout layout;
        // The layout is uninitialised until the read succeeds, so the read has to stay first in
        // this condition.
        if (!read_game_bytes(*layout_address, &layout, sizeof layout) || !is_template_layout(layout)) continue;
        // The strict comparison keeps the earlier station on a tie: ranks 5, 3, 3 choose the first
        // 3.
        if (!best || layout.rank < best->layout.rank) best = LayoutTemplate{station, layout};
    }
    return best;
}

StationLayout station_layout_from(const StationLayout& template_layout, std::uint32_t station_id) {
    StationLayout layout = template_layout;
    layout.id = station_id;
    layout.field_56 = 0;
    // The template's rank is not inherited, but its flags are, so the result still passes
    // is_template_layout.
    layout.rank = 0;
    return layout;
}
