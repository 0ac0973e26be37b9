#pragma once
// The one joined co-op peer: its cleaned name, the records of its last
// accepted offer and the song lists received from it so far.
//
// PEER_SESSION is the plug-in's outermost lock: nothing that holds another
// lock takes it, and the live audio path (feed, read, the game's pulls) never
// takes it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "share_offer.h"
#include "station.h"

struct ShareSession {
    std::string peer_name;
    std::vector<OfferRecord> records; // offer order
    ReceivedSongLists song_lists;     // by song-list hash; kept across joins
};

struct PeerSessionCell {
    std::mutex lock;
    std::optional<ShareSession> session;
};
// PEER_SESSION.
PeerSessionCell& peer_session();

// Makes the offer the peer session: the number of its records, or 0 when the
// offer is refused (the session and the co-op stations then stay as they were).
std::uint64_t join_peer(std::string_view offer, std::string_view peer_name);
std::uint64_t join_peer_at(std::string_view offer, std::string_view peer_name, std::uint64_t now);
// Ends the session and takes every co-op station off.
void leave_peer();
