#include "kesh/radio.h"

RadioStateCell& radio_state() {
    // Never destroyed: threads may still use it while the process ends.
    static RadioStateCell& cell = *new RadioStateCell;
    return cell;
}

void RadioState::set_infos(std::vector<StationInfo> new_infos, float new_volume) {
    infos = std::move(new_infos);
    volume = new_volume;
}

bool RadioState::register_logos(const std::filesystem::path&) {
    return false;
}

void RadioState::apply() {
    applied = true;
}

std::optional<std::uint32_t> read_tuned_station() {
    return std::nullopt;
}
