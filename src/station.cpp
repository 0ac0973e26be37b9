#include "station.h"

#include <algorithm>
#include <cstring>
#include <shared_mutex>

std::atomic<std::uint32_t> STATIONS_GENERATION{0};
std::atomic<std::uint32_t> CHANGES{0};
std::atomic<bool> LIBRARY_READY{false};

namespace {
std::shared_mutex STATIONS_LOCK;
StationList STATIONS;
} // namespace

StationRef new_station(std::uint32_t id, bool local, std::string name) {
    auto station = std::make_shared<Station>();
    station->id = id;
    station->local = local;
    station->state.name = std::move(name);
    return station;
}

void publish_local_stations(StationList list) {
    {
        std::unique_lock guard(STATIONS_LOCK);
        STATIONS.swap(list);
    }
    LIBRARY_READY.store(true);
    CHANGES.fetch_add(1);
    STATIONS_GENERATION.fetch_add(1);
}

StationList snapshot_local_stations() {
    std::shared_lock guard(STATIONS_LOCK);
    return STATIONS;
}

StationList snapshot_stations() {
    StationList list = snapshot_local_stations();
    if (list.size() > MAX_STATIONS) list.resize(MAX_STATIONS);
    return list;
}

StationList keep_stations_with_songs(const StationList& list) {
    StationList kept;
    for (const StationRef& station : list) {
        std::lock_guard guard(station->lock);
        if (!station->state.songs->empty()) kept.push_back(station);
    }
    return kept;
}

StationInfo snapshot_station_info(Station& station) {
    std::lock_guard guard(station.lock);
    return StationInfo{station.state.logo, station.state.name, station.id};
}

void pull_station_audio(std::uint32_t, std::uint32_t, std::int16_t* destination, std::uint64_t count) {
    if (destination != nullptr && count > 0) std::memset(destination, 0, count * sizeof(std::int16_t));
}

void mark_listened(Station& station) {
    (void)station;
}

void skip_song(const StationRef&, std::int32_t) {}

void update_now_playing(NowPlayingTexts&, RadioState&, const StationRef&, bool) {}

StationRef find_station_by_name(const StationList& list, const std::string& name) {
    for (const StationRef& station : list) {
        std::lock_guard guard(station->lock);
        if (station->state.name == name) return station;
    }
    return nullptr;
}
