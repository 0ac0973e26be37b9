#include "kesh/radio.h"

#include "kesh/audio_hooks.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"

std::atomic<bool> REAPPLY_RADIO{false};
std::atomic<std::uint32_t> IN_HOOK{0};
std::atomic<std::uint32_t> TRACK_GENERATION{0};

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

void take_stations_off_radio() {}

void unhook_text_lookup() {}

bool set_song_texts(RadioState&, std::uint32_t, const std::string&, const std::string&) {
    return false;
}
