/*
 * Turns the records of a peer's offer into the published co-op stations, and picks out the
 * stations heard lately. A rebuild first makes its plans from snapshots of the own and the current
 * co-op stations; it then prunes the song lists, applies the plans and publishes the new list as a
 * whole. The listening test compares last_listen with the sample clock.
 */
#include "share_stations.h"

#include <algorithm>

#include "clock.h"
#include "folders.h"

void prune_song_tables(ReceivedSongLists& song_lists, const std::vector<OfferRecord>& records) {
    std::erase_if(song_lists, [&](const auto& entry) {
        return std::none_of(records.begin(), records.end(),
                            [&](const OfferRecord& record) { return record.part == entry.first; });
    });
}

bool is_not_local_id(const std::vector<std::uint32_t>& own_ids, const OfferRecord& record) {
    return std::find(own_ids.begin(), own_ids.end(), record.id) == own_ids.end();
}

void rebuild_remote_stations(ShareSession& session) {
    // Everything that can fail (allocations) comes first; from the pruning on
    // nothing can, so a rebuild either happens whole or leaves the session,
    // the stations and the list as they were.
    const StationList current = snapshot_remote_stations();
    std::vector<std::string> own_names;
    for (const StationRef& station : snapshot_local_stations()) own_names.push_back(clone_station_name(*station));
    std::vector<std::uint32_t> own_ids;
    for (const StationRef& station : snapshot_local_stations()) own_ids.push_back(station->id);

    const std::filesystem::path logos_folder = logos_dir();
    std::vector<RemoteStationPlan> plans;
    plans.reserve(session.records.size());
    for (const OfferRecord& record : session.records) {
        // A record whose id an own station already has gets no plan, so the published list can be
        // shorter than the offer.
        if (!is_not_local_id(own_ids, record)) continue;
        plans.push_back(plan_remote_station(record, own_names, session.peer_name, session.song_lists, current,
                                            logos_folder));
    }
    StationList stations;
    // Reserved while a failure still changes nothing: the push_back calls after the pruning then
    // have no need to allocate.
    stations.reserve(plans.size());

    prune_song_tables(session.song_lists, session.records);
    const std::uint64_t now = SampleClock::now();
    for (RemoteStationPlan& plan : plans) {
        apply_remote_station(plan, now);
        stations.push_back(plan.station);
    }
    publish_remote_stations(std::move(stations));
    // The lists the stations let go of are freed here, with the plans.
}

std::vector<std::uint32_t> collect_wanted_ids_at(const StationList& stations, std::uint64_t now) {
    std::vector<std::uint32_t> ids;
    // The window is added to last_listen rather than last_listen taken from now: a listen stamped
    // just after now was read would wrap the unsigned difference. A listen exactly
    // LISTEN_WINDOW_FRAMES old is already out.
    for (const StationRef& station : stations)
        if (now < station->last_listen.load(std::memory_order_relaxed) + LISTEN_WINDOW_FRAMES) ids.push_back(station->id);
    return ids;
}

std::vector<std::uint32_t> collect_wanted_ids(const StationList& stations) {
    std::vector<std::uint32_t> ids;
    for (const StationRef& station : stations)
        if (SampleClock::now() < station->last_listen.load(std::memory_order_relaxed) + LISTEN_WINDOW_FRAMES)
            ids.push_back(station->id);
    return ids;
}
