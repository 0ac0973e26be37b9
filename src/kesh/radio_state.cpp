// The radio state's bookkeeping: the wanted stations, the logos handed to
// the game, and which station the car radio is tuned to.
#include <algorithm>

#include "hash.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/radio_list.h"
#include "kesh/textures.h"
#include "logo.h"

RadioStateCell& radio_state() {
    // Never destroyed: threads may still use it while the process ends.
    static RadioStateCell& cell = *new RadioStateCell;
    return cell;
}

namespace {

bool same_infos(const std::vector<StationInfo>& a, const std::vector<StationInfo>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const StationInfo& x, const StationInfo& y) {
        return x.id == y.id && x.name == y.name && x.logo == y.logo;
    });
}

} // namespace

void RadioState::set_infos(std::vector<StationInfo> new_infos, float new_volume) {
    // A NaN volume is never equal, so it always counts as a change.
    if (same_infos(infos, new_infos) && volume == new_volume) return;
    infos = std::move(new_infos);
    volume = new_volume;
    applied = false;
}

bool RadioState::register_logos(const std::filesystem::path& logos_folder) {
    for (const StationInfo& info : infos) {
        if (!info.logo) continue;
        const std::uint64_t hash = *info.logo;
        if (std::find(logo_hashes.begin(), logo_hashes.end(), hash) != logo_hashes.end()) continue;
        if (!texture_file_ready(logos_folder, hash)) continue;
        // Tried once whatever happens: a refused file is not offered again.
        logo_hashes.push_back(hash);
        const bool registered = register_logo_texture(hash, logos_folder / (hex16(hash) + ".ttpf"));
        // The display table is written again, now with the logo.
        if (registered) applied = false;
        return registered;
    }
    return false;
}

std::optional<std::uint32_t> read_tuned_station() {
    const auto manager = read_radio_manager();
    if (!manager) return std::nullopt;
    const auto tuned = read_game_u64(*manager + manager_field::TUNED);
    if (!tuned || *tuned == 0 || !station_block_index(*tuned)) return std::nullopt;
    return read_game_u32(*tuned + block_field::STATION_ID);
}
