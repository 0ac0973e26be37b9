#include "share_session.h"

#include <type_traits>
#include <utility>

#include "clean_name.h"
#include "clock.h"
#include "share_parts.h"
#include "share_stations.h"

// Taking the new session's place must not fail once the stations follow it.
static_assert(std::is_nothrow_move_assignable_v<std::optional<ShareSession>>);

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
    std::lock_guard guard(cell.lock);
    // The new session is made beside the old one and takes its place only
    // once the co-op stations follow it: a join that fails on the way (an
    // allocation) leaves the session as it was.
    ShareSession next;
    next.peer_name = std::move(name);
    next.records = std::move(*records);
    if (cell.session) next.song_lists = cell.session->song_lists; // shared lists: the references are copied
    rebuild_remote_stations(next);
    cell.session = std::move(next);
    // A logo cached in an earlier game may still lack its texture file.
    ask_for_missing_textures(*cell.session);
    return cell.session->records.size();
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
