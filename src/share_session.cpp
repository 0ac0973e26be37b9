#include "share_session.h"

#include <utility>

#include "clean_name.h"
#include "clock.h"
#include "share_stations.h"

PeerSessionCell& peer_session() {
    // Never destroyed: export calls may still be running while the process ends.
    static PeerSessionCell& cell = *new PeerSessionCell;
    return cell;
}

std::uint64_t join_peer_at(std::string_view offer, std::string_view peer_name, std::uint64_t now) {
    // Parsed before the lock: a long or malformed offer holds up nobody.
    std::optional<std::vector<OfferRecord>> records = parse_offer(offer, now);
    if (!records) return 0;
    std::string name = clean_name(peer_name);

    PeerSessionCell& cell = peer_session();
    std::vector<OfferRecord> replaced;
    std::lock_guard guard(cell.lock);
    if (!cell.session) cell.session.emplace();
    ShareSession& session = *cell.session;
    session.peer_name = std::move(name);
    replaced.swap(session.records);
    session.records = std::move(*records);
    rebuild_remote_stations(session);
    return session.records.size();
}

std::uint64_t join_peer(std::string_view offer, std::string_view peer_name) {
    return join_peer_at(offer, peer_name, SampleClock::now());
}

void leave_peer() {
    PeerSessionCell& cell = peer_session();
    std::optional<ShareSession> ended;
    std::lock_guard guard(cell.lock);
    ended.swap(cell.session);
    // Published before the lock is released: a join that follows at once
    // cannot have its stations taken off by this leave.
    publish_remote_stations({});
}
