#pragma once
// The co-op stations: SHARED_STATIONS follows the peer session.
#include <cstdint>
#include <vector>

#include "share_session.h"
#include "station.h"

// Rebuilds and publishes the co-op stations from the session's records and
// song lists; PEER_SESSION held by the caller.
void rebuild_remote_stations(ShareSession& session);
// Drops the song lists that no record names.
void prune_song_tables(ReceivedSongLists& song_lists, const std::vector<OfferRecord>& records);
bool is_not_local_id(const std::vector<std::uint32_t>& own_ids, const OfferRecord& record);
// The ids of the stations listened to within LISTEN_WINDOW_FRAMES, in list order.
std::vector<std::uint32_t> collect_wanted_ids(const StationList& stations);
std::vector<std::uint32_t> collect_wanted_ids_at(const StationList& stations, std::uint64_t now);
