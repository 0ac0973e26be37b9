/*
 * Exercises the receiving side of station sharing. An offer's bytes go into join_peer_at, which
 * sets the session and the remote station list; add_part later supplies the song lists that the
 * records name by hash. The tests read the outcome from station list snapshots, locked stations
 * and a copy of the session, and use STATIONS_GENERATION to tell whether the list was rebuilt. All
 * of this state is global to the process, so the base fixture clears it before and after each
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock.h"
#include "share_parts.h"
#include "share_session.h"
#include "share_stations.h"
#include "share_test_support.h"
#include "station.h"

namespace {

using namespace share_test;

// Keeps the order of the list, so comparing ids also checks the order of the stations.
std::vector<std::uint32_t> ids_of(const StationList& list) {
    std::vector<std::uint32_t> ids;
    for (const StationRef& station : list) ids.push_back(station->id);
    return ids;
}

std::vector<std::string> names_of(const StationList& list) {
    std::vector<std::string> names;
    for (const StationRef& station : list) names.push_back(clone_station_name(*station));
    return names;
}

class PeerSession : public ShareTest {
protected:
    // The offer's clock and the receiver's clock are both 1000, so times in the records arrive
    // untranslated: a switch_at of 7000 is still 7000 in the station.
    static std::uint64_t join(const std::vector<OfferRecord>& records, const std::string& peer = "Sam") {
        return join_peer_at(offer_of(records, 1000), peer, 1000);
    }
    // Returns a copy made under the lock, so a test can inspect it without holding up later joins;
    // it does not follow changes made after the call.
    static std::optional<ShareSession> session() {
        std::lock_guard guard(peer_session().lock);
        return peer_session().session;
    }
};

TEST_F(PeerSession, EmptyOfferMakesASessionWithoutStations) {
    join({record(1, "One"), record(2, "Two")});
    ASSERT_EQ(snapshot_remote_stations().size(), 2u);
    // Zero is the number of records here, not a refusal. A refused offer returns zero too, so the
    // checks on the session below are what tell the two apart.
    EXPECT_EQ(join_peer_at(offer_of({}), "  Sam\t ", 0), 0u);
    EXPECT_TRUE(snapshot_remote_stations().empty());
    const auto now = session();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->peer_name, "Sam");
    EXPECT_TRUE(now->records.empty());
}

TEST_F(PeerSession, RefusedOffersChangeNothing) {
    ASSERT_EQ(join({record(1, "One"), record(2, "Two")}), 2u);
    const StationList before = snapshot_remote_stations();
    const std::uint32_t generation = STATIONS_GENERATION.load();
    std::string two_for_one = offer_of({record(3, "Three")});
    // Byte 12 holds the low byte of the record count: the offer now claims two records but carries
    // the bytes of one.
    two_for_one[12] = 2;
    std::string hundred_one = offer_of({});
    hundred_one[12] = 101;
    std::string wrong_magic = offer_of({record(3, "Three")});
    wrong_magic[3] = '1';
    // The last offer has a good first record and a second whose name has nothing usable left, so
    // one bad record must refuse the whole offer.
    for (const std::string& bad : {offer_of({}).substr(0, 15), wrong_magic, hundred_one, two_for_one,
                                   offer_of({record(3, "Three"), record(4, " [\x01] ")})}) {
        EXPECT_EQ(join_peer_at(bad, "Other", 1000), 0u);
    }
    // An unchanged generation shows that the list was not even republished with the same content.
    EXPECT_EQ(STATIONS_GENERATION.load(), generation);
    EXPECT_EQ(snapshot_remote_stations(), before);
    EXPECT_EQ(session()->peer_name, "Sam");
    EXPECT_EQ(session()->records.size(), 2u);
}

TEST_F(PeerSession, OwnIdsCountButGetNoStation) {
    publish_local_stations({new_station(2, true, "Mine")});
    // The result counts the records of the offer, including id 2, which is already an own station
    // and is left out of the remote list.
    EXPECT_EQ(join({record(1, "One"), record(2, "Two"), record(3, "Three")}), 3u);
    EXPECT_EQ(ids_of(snapshot_remote_stations()), (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(PeerSession, NewOfferKeepsStationsByIdAndDropsTheRest) {
    join({record(1, "One"), record(2, "Two")});
    const StationList first = snapshot_remote_stations();
    join({record(2, "Two again"), record(1, "One"), record(5, "Five")});
    const StationList second = snapshot_remote_stations();
    // The order is that of the newest offer, while the station objects are matched by id: id 2
    // moves from index 1 to index 0.
    ASSERT_EQ(ids_of(second), (std::vector<std::uint32_t>{2, 1, 5}));
    EXPECT_EQ(second[0], first[1]) << "the same record, queue and all";
    EXPECT_EQ(second[1], first[0]);
    EXPECT_EQ(clone_station_name(*second[0]), "Two again");
    // Ids 2 and 1 are not in this offer, so their stations go; nothing is merged with the earlier
    // offer.
    join({record(5, "Five")});
    EXPECT_EQ(ids_of(snapshot_remote_stations()), (std::vector<std::uint32_t>{5}));
}

TEST_F(PeerSession, ClashingNamesGetThePeersName) {
    publish_local_stations({new_station(100, true, "Jazz")});
    join({record(1, "jazz"), record(2, "Rock")}, "Sam");
    // Names are compared without regard to case, so "jazz" clashes with the own "Jazz". "Rock"
    // clashes with nothing and gets no suffix.
    EXPECT_EQ(names_of(snapshot_remote_stations()), (std::vector<std::string>{"jazz (Sam)", "Rock"}));
    // The brackets are stripped from the peer name, which leaves it empty, and the suffix is still
    // added as "()".
    join({record(1, "JAZZ")}, "[]");
    EXPECT_EQ(names_of(snapshot_remote_stations()), (std::vector<std::string>{"JAZZ ()"})) << "an empty peer name is accepted";
}

TEST_F(PeerSession, RebuildRaisesTheGenerationNotTheChanges) {
    const std::uint32_t generation = STATIONS_GENERATION.load();
    const std::uint32_t changes = CHANGES.load();
    join({record(1, "One")});
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 1);
    EXPECT_EQ(CHANGES.load(), changes);
}

TEST_F(PeerSession, LeaveTakesEveryStationOffAlsoWithoutASession) {
    join({record(1, "One")});
    leave_peer();
    EXPECT_TRUE(snapshot_remote_stations().empty());
    EXPECT_FALSE(session());
    // The station must also be gone from the lookup by id, not just from the list.
    EXPECT_EQ(find_station(1), nullptr);
    const std::uint32_t generation = STATIONS_GENERATION.load();
    // There is no session any more, yet the call still republishes the empty list and raises the
    // generation by one.
    leave_peer();
    EXPECT_EQ(STATIONS_GENERATION.load(), generation + 1);
}

TEST_F(PeerSession, ReceivedSongsFollowTheRecordsSeedAndTimeline) {
    const std::vector<Song> songs = peer_songs(3);
    const std::string part = zlib_compress(song_list_bytes(songs));
    // The hash is taken over the compressed bytes, the same bytes that add_part gets, not over the
    // inflated list.
    OfferRecord r = record(1, "One", 0x10, hash64(part));
    // record() sets the seed to the id, here 1; 77 proves that the station takes its seed from the
    // record.
    r.seed = 77;
    r.offset = 500;
    r.offset_before = 600;
    r.switch_at = 7000;
    join({r});
    const StationRef station = snapshot_remote_stations().at(0);
    {
        const LockedStation locked = lock_station(*station);
        EXPECT_TRUE(locked->songs->empty()) << "no songs before the part arrives";
    }
    // The part alone fills the station that already exists; no second join is needed. The scope
    // above has released the station's lock by now, as add_part has to change that same station.
    ASSERT_TRUE(add_part(hash64(part), part));
    {
        const LockedStation locked = lock_station(*station);
        ASSERT_EQ(locked->songs->size(), 3u);
        EXPECT_TRUE(songs_equal(*locked->songs, songs));
        EXPECT_EQ(locked->seed, 77u);
        EXPECT_EQ(locked->timetable.timeline.offset, 500);
        EXPECT_EQ(locked->timetable.timeline.switch_at, 7000u);
        // These 200 samples mark the queue: if the next join cleared or rebuilt it, the size would
        // differ.
        locked->queue.push_back_zeros(200);
    }
    // The same songs and seed: only the timeline moves, the queue stays.
    r.offset = 900;
    join({r});
    {
        const LockedStation locked = lock_station(*station);
        EXPECT_EQ(locked->timetable.timeline.offset, 900);
        EXPECT_EQ(locked->queue.size(), 200u);
        EXPECT_FALSE(locked->now_playing);
    }
    // A new song-list hash: the old songs stay until the new part arrives; the old list leaves the session.
    r.part = 0xDEAD;
    join({r});
    EXPECT_EQ(lock_station(*station)->songs->size(), 3u);
    EXPECT_TRUE(session()->song_lists.empty());
}

TEST_F(PeerSession, OneListPerPartForEveryStationAndRebuild) {
    const std::string part = zlib_compress(song_list_bytes(peer_songs(5)));
    const std::string other = zlib_compress(song_list_bytes(peer_songs(2, "o")));
    const std::vector<OfferRecord> records = {record(1, "One", 0x10, hash64(part)), record(2, "Two", 0x10, hash64(part)),
                                              record(3, "Three", 0x10, hash64(other))};
    join(records);
    ASSERT_TRUE(add_part(hash64(part), part));
    const StationList stations = snapshot_remote_stations();
    // The return type is plain auto, so the list pointer is copied before the temporary lock ends.
    // Comparing two results compares pointers, so equal means one shared list, not two lists with
    // equal songs.
    const auto songs_of = [&](std::size_t i) { return lock_station(*stations.at(i))->songs; };
    const auto installed = songs_of(0);
    ASSERT_EQ(installed->size(), 5u);
    EXPECT_EQ(songs_of(1), installed) << "the two stations of one part share its one list";
    // Later rebuilds, another part's and a new join's, keep that list as it is.
    ASSERT_TRUE(add_part(hash64(other), other));
    EXPECT_EQ(songs_of(0), installed);
    EXPECT_EQ(songs_of(1), installed);
    // The same offer again must bring back the same station objects with the same lists, without
    // add_part being called a second time.
    join(records);
    ASSERT_EQ(snapshot_remote_stations(), stations);
    EXPECT_EQ(songs_of(0), installed);
    EXPECT_EQ(songs_of(1), installed);
}

TEST_F(PeerSession, WantedStationsByTheListenWindow) {
    const std::uint64_t now = 10'000'000;
    // The window is 5 * 48000 = 240000 samples and its end is excluded: 239999 is still wanted,
    // 240000 is not. The last value puts last_listen at 0, as in a station nobody has listened to.
    const std::uint64_t agos[] = {0, 4 * 48000, 239999, 240000, 5 * 48000 + 1, now};
    StationList stations;
    for (const std::uint64_t ago : agos) {
        // The size is read before the push, so the ids run from 1 to 6 in the order of agos.
        stations.push_back(new_station(static_cast<std::uint32_t>(stations.size() + 1), false, "s"));
        stations.back()->last_listen.store(now - ago);
    }
    EXPECT_EQ(collect_wanted_ids_at(stations, now), (std::vector<std::uint32_t>{1, 2, 3}));
    // Never listened: wanted only while the clock is below the window itself.
    const StationList never = {new_station(9, false, "n")};
    EXPECT_EQ(collect_wanted_ids_at(never, 239999), (std::vector<std::uint32_t>{9}));
    EXPECT_TRUE(collect_wanted_ids_at(never, 240000).empty());
}

} // namespace
