/*
 * Keeps two lists of shared station references, own and co-op, and hands out copies of them.
 * Publishing swaps a whole list in under its exclusive lock and then raises counters; readers copy
 * references under a shared lock and lock the stations themselves only afterwards. A station's
 * mutable state sits behind its own mutex, so a reference taken from an old list stays usable
 * after a new one is published. Co-op stations are rebuilt in two steps: a plan that may allocate
 * and fail, then an apply under the station's mutex that cannot throw.
 */
#include "station.h"

#include <algorithm>
#include <shared_mutex>
#include <utility>

#include "clock.h"
#include "config.h"
#include "folders.h"
#include "hash.h"
#include "platform/platform.h"
#include "plugin/worker.h"
#include "share_offer.h"
#include "text.h"

std::atomic<std::uint32_t> STATIONS_GENERATION{0};
std::atomic<std::uint32_t> CHANGES{0};
std::atomic<bool> LIBRARY_READY{false};

namespace {

// The lock guards only which references the list holds; what a station contains is guarded by that
// station's own mutex.
struct StationListCell {
    std::shared_mutex lock;
    StationList list;
};

// STATIONS: the own stations, replaced only by the worker.
StationListCell& own_stations() {
    static StationListCell cell;
    return cell;
}

// SHARED_STATIONS: the co-op stations, replaced only by the co-op code.
StationListCell& remote_stations() {
    static StationListCell cell;
    return cell;
}

StationList snapshot_of(StationListCell& cell) {
    std::shared_lock guard(cell.lock);
    return cell.list;
}

} // namespace

Station::Station(std::uint32_t station_id, bool is_local, std::string station_name)
    : id(station_id), local(is_local) {
    state.name = std::move(station_name);
}

LockedStation lock_station(Station& station) {
    // The result refers into the station, so the caller must keep a StationRef alive for as long
    // as it holds this.
    return LockedStation{std::unique_lock(station.lock), station.state};
}

StationRef new_station(std::uint32_t id, bool local, std::string name) {
    return std::make_shared<Station>(id, local, std::move(name));
}

void publish_local_stations(StationList list) {
    {
        // The swap leaves the previous list in the parameter, so the lock is held only for an
        // exchange of pointers, and stations that lose their last reference are destroyed after it
        // is released.
        std::unique_lock guard(own_stations().lock);
        own_stations().list.swap(list);
    }
    // Set after the swap, so a thread that sees true also finds the list in place; the counters
    // follow for the same reason.
    LIBRARY_READY.store(true);
    CHANGES.fetch_add(1);
    STATIONS_GENERATION.fetch_add(1);
    // The old list's references go here, outside the lock.
}

void publish_remote_stations(StationList list) {
    {
        std::unique_lock guard(remote_stations().lock);
        remote_stations().list.swap(list);
    }
    // CHANGES stays as it is: it tells the co-op code about the own side, and this list comes from
    // the co-op code itself.
    STATIONS_GENERATION.fetch_add(1);
}

StationList snapshot_local_stations() {
    return snapshot_of(own_stations());
}

StationList snapshot_remote_stations() {
    return snapshot_of(remote_stations());
}

StationList snapshot_stations() {
    StationList list;
    list.reserve(MAX_STATIONS);
    // SHARED_STATIONS before STATIONS.
    std::shared_lock shared_guard(remote_stations().lock);
    {
        // Taken while the co-op lock is still held, so neither list can be replaced between the
        // two copies.
        std::shared_lock own_guard(own_stations().lock);
        const StationList& own = own_stations().list;
        list.assign(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(std::min(own.size(), MAX_STATIONS)));
    }
    const StationList& remote = remote_stations().list;
    // Cannot wrap, because the own part was cut to MAX_STATIONS. With 98 own and 5 co-op stations,
    // room is 2 and the last 3 co-op stations are left out.
    const std::size_t room = MAX_STATIONS - list.size();
    list.insert(list.end(), remote.begin(),
                remote.begin() + static_cast<std::ptrdiff_t>(std::min(remote.size(), room)));
    return list;
}

StationRef find_station(std::uint32_t id) {
    // SHARED_STATIONS before STATIONS; only the one reference found is copied.
    std::shared_lock shared_guard(remote_stations().lock);
    std::size_t own_count = 0;
    {
        std::shared_lock own_guard(own_stations().lock);
        const StationList& own = own_stations().list;
        // The same cut as in snapshot_stations(), so an id is found only if that list would show
        // it: with 100 own stations, no co-op station is searched.
        own_count = std::min(own.size(), MAX_STATIONS);
        for (std::size_t i = 0; i < own_count; ++i)
            if (own[i]->id == id) return own[i];
    }
    const StationList& remote = remote_stations().list;
    const std::size_t remote_count = std::min(remote.size(), MAX_STATIONS - own_count);
    for (std::size_t i = 0; i < remote_count; ++i)
        if (remote[i]->id == id) return remote[i];
    return nullptr;
}

StationRef find_station_by_name(const StationList& list, const std::string& name) {
    for (const StationRef& station : list) {
        // Locks one station at a time and compares a copy of its name; with duplicate names the
        // first in list order wins.
        if (clone_station_name(*station) == name) return station;
    }
    return nullptr;
}

StationList keep_stations_with_songs(const StationList& list) {
    StationList kept;
    for (const StationRef& station : list) {
        std::lock_guard guard(station->lock);
        if (!station->state.songs->empty()) kept.push_back(station);
    }
    return kept;
}

std::string clone_station_name(Station& station) {
    std::lock_guard guard(station.lock);
    return station.state.name;
}

StationInfo snapshot_station_info(Station& station) {
    std::lock_guard guard(station.lock);
    return StationInfo{station.state.logo, station.state.name, station.id};
}

void cut_queue_at(StationState& state, std::uint64_t frame) {
    // A frame at or before queue_start keeps nothing. With queue_start 1000 and frame 1500, keep
    // is 500 frames, and the queue is cut to 1000 samples because each frame is an L, R pair. The
    // cap also shortens a longer queue when the frame lies beyond it.
    const std::uint64_t keep = std::min(frame > state.queue_start ? frame - state.queue_start : 0,
                                        MAX_QUEUE_OFFSET_FRAMES);
    if (state.queue_frames() > keep) state.queue.truncate(static_cast<std::size_t>(2 * keep));
}

namespace {

SongView view_of(const std::vector<Song>& songs, std::size_t index) {
    const Song& song = songs[index];
    return SongView{song.path, song.title, song.artist, song.duration};
}

SongView view_of(const PackedSongs& songs, std::size_t index) {
    return songs.view(index);
}

template <typename A, typename B>
bool lists_equal(const A& a, const B& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const SongView x = view_of(a, i);
        const SongView y = view_of(b, i);
        // Cheap comparisons come first, as the path check below may have to build two paths per
        // song.
        if (x.duration != y.duration || x.title != y.title || x.artist != y.artist) return false;
        // Equal text is equal as a path; otherwise compare component by component.
        if (x.path != y.path &&
            !same_folder(path_from_utf8(std::string(x.path)), path_from_utf8(std::string(y.path))))
            return false;
    }
    return true;
}

} // namespace

bool songs_equal(const std::vector<Song>& a, const std::vector<Song>& b) {
    return lists_equal(a, b);
}

bool songs_equal(const std::vector<Song>& a, const PackedSongs& b) {
    return lists_equal(a, b);
}

bool songs_equal(const PackedSongs& a, const std::vector<Song>& b) {
    return lists_equal(a, b);
}

bool songs_equal(const PackedSongs& a, const PackedSongs& b) {
    // Differing bytes do not settle it, since two spellings of one path count as equal, so the
    // song-by-song comparison follows.
    return a.same_bytes(b) || lists_equal(a, b);
}

RemoteStationPlan plan_remote_station(const OfferRecord& record, const std::vector<std::string>& own_names,
                                      const std::string& peer_name, const ReceivedSongLists& song_lists,
                                      const StationList& current, const std::filesystem::path& logos_folder) {
    RemoteStationPlan plan;
    // Case is ignored here: a peer "Ann" offering "Rock" beside an own "rock" gives "Rock (Ann)".
    const bool clashes = std::any_of(own_names.begin(), own_names.end(),
                                     [&](const std::string& own) { return eq_ignore_case(record.name, own); });
    plan.name = clashes ? record.name + " (" + peer_name + ")" : record.name;
    for (const StationRef& candidate : current) {
        if (candidate->id == record.id) {
            // Reusing the object keeps its queue, feed mark and listening time across a rebuild,
            // and references held elsewhere stay current.
            plan.station = candidate;
            break;
        }
    }
    if (!plan.station) plan.station = new_station(record.id, false, plan.name);
    const auto logo_file = platform::file_info(logos_folder / path_from_utf8(hex16(record.logo) + ".png"));
    // The logo is set only once its file is on disk; until then the plan has none.
    if (logo_file && !logo_file->is_directory) plan.logo = record.logo;
    if (const auto received = song_lists.find(record.part); received != song_lists.end())
        plan.songs = received->second;
    plan.seed = record.seed;
    plan.timeline = Timeline{record.offset, record.offset_before, record.switch_at};
    return plan;
}

void apply_remote_station(RemoteStationPlan& plan, std::uint64_t now) noexcept {
    std::lock_guard guard(plan.station->lock);
    StationState& state = plan.station->state;
    state.name = std::move(plan.name);
    state.logo = plan.logo;
    // A peer's lists carry no paths, so equal bytes are equal songs: the
    // comparison needs no text of its own. The list shared by the last
    // rebuild is the same list.
    const bool same = plan.songs &&
                      (plan.songs == state.songs || plan.songs->same_bytes(*state.songs)) && state.seed == plan.seed;
    // Without a received list the old songs stay, and the plan's seed is left out too, so that
    // seed and songs change together.
    if (plan.songs && !same) {
        plan.replaced = set_songs(state, plan.songs, plan.seed, plan.timeline, now);
    } else {
        state.timetable.timeline = plan.timeline;
        // The cached answer was worked out from the previous timeline.
        state.now_playing.reset();
    }
}

StationRef build_remote_station_at(const OfferRecord& record, const std::vector<std::string>& own_names,
                                   const std::string& peer_name, const ReceivedSongLists& song_lists,
                                   const StationList& current, const std::filesystem::path& logos_folder,
                                   std::uint64_t now) {
    // The plan outlives the apply, so the replaced song list is released here, after the station's
    // mutex.
    RemoteStationPlan plan = plan_remote_station(record, own_names, peer_name, song_lists, current, logos_folder);
    apply_remote_station(plan, now);
    return plan.station;
}

StationRef build_remote_station(const OfferRecord& record, const std::vector<std::string>& own_names,
                                const std::string& peer_name, const ReceivedSongLists& song_lists,
                                const StationList& current) {
    return build_remote_station_at(record, own_names, peer_name, song_lists, current, logos_dir(),
                                   SampleClock::now());
}
