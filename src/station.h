#pragma once
// The station record, the two published station lists and their counters.
//
// Lock order: a list lock is held only to copy or replace references and is
// released before any station mutex is taken; when both lists are locked,
// SHARED_STATIONS comes before STATIONS; one station mutex at a time.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sample_queue.h"
#include "station_songs.h"
#include "timetable.h"

struct OfferRecord;

inline constexpr std::size_t MAX_STATIONS = 100;

// Queue windows, in clock frames.
inline constexpr std::uint64_t QUEUE_AHEAD_FRAMES = 384000;
inline constexpr std::uint64_t QUEUE_HISTORY_FRAMES = 384000;
inline constexpr std::uint64_t MAX_QUEUE_OFFSET_FRAMES = 1152000;
inline constexpr std::uint64_t LISTEN_WINDOW_FRAMES = 240000;

struct StationInfo {
    std::optional<std::uint64_t> logo;
    std::string name;
    std::uint32_t id = 0;
};

// Where the last block handed to the game ended.
struct FeedMark {
    std::uint32_t generation = 0;
    std::uint64_t end = 0; // clock frame just after the block
};

// The last answer of the song-now-playing lookup, valid for [valid_from, valid_to).
struct NowPlayingCache {
    std::uint64_t index = 0;
    std::uint64_t song_start = 0;
    std::uint64_t valid_from = 0;
    std::uint64_t valid_to = 0;
};

// The compressed song list a co-op peer fetches; bytes.
using SongListPart = std::shared_ptr<const std::string>;

// Guarded by the station's mutex. Invariants: the timetable's durations are the
// songs' durations in order, both seeds are equal, the queue holds whole frames.
struct StationState {
    std::optional<std::uint64_t> logo;
    std::optional<FeedMark> feed_mark;
    SampleQueue queue; // interleaved L, R; pair k is clock frame queue_start + k
    std::uint64_t queue_start = 0;
    std::optional<NowPlayingCache> now_playing;
    std::string name;
    Timetable timetable;
    SongList songs = empty_song_list();
    SongListPart song_list_part = std::make_shared<const std::string>();
    std::uint64_t seed = 0;

    std::uint64_t queue_frames() const { return queue.size() / 2; }
    // The clock frame just after the queue's last frame.
    std::uint64_t queue_end() const { return queue_start + queue_frames(); }
};

struct Station {
    Station(std::uint32_t station_id, bool is_local, std::string station_name);

    std::mutex lock;
    StationState state;
    std::atomic<std::uint64_t> last_listen{0}; // relaxed; 0 = never
    const std::uint32_t id;
    const bool local; // own station
};

using StationRef = std::shared_ptr<Station>;
using StationList = std::vector<StationRef>;

// The station's mutex held, with access to its state.
struct LockedStation {
    std::unique_lock<std::mutex> guard;
    StationState& state;
    StationState* operator->() const { return &state; }
};
LockedStation lock_station(Station& station);

// Raised by publishing either list, by a skip and by a top-level settings edit.
extern std::atomic<std::uint32_t> STATIONS_GENERATION;
// What the co-op component polls: publishing the own list, a skip, a top-level settings edit.
extern std::atomic<std::uint32_t> CHANGES;
// Set by the first publication of the own stations.
extern std::atomic<bool> LIBRARY_READY;

StationRef new_station(std::uint32_t id, bool local, std::string name);
void publish_local_stations(StationList list);
void publish_remote_stations(StationList list);
StationList snapshot_local_stations();
StationList snapshot_remote_stations();
// Own stations, then co-op stations: the first MAX_STATIONS of that sequence.
StationList snapshot_stations();
// The first station of snapshot_stations() with the id, without copying the lists.
StationRef find_station(std::uint32_t id);
// Byte-exact name comparison.
StationRef find_station_by_name(const StationList& list, const std::string& name);
StationList keep_stations_with_songs(const StationList& list);
std::string clone_station_name(Station& station);
StationInfo snapshot_station_info(Station& station);

// Keeps only the queue's frames before clock frame `frame`.
void cut_queue_at(StationState& state, std::uint64_t frame);

// Song lists equal song by song: durations, paths as paths, titles and artists
// byte for byte. The caller checks the lengths first.
bool songs_equal(const std::vector<Song>& a, const std::vector<Song>& b);
bool songs_equal(const std::vector<Song>& a, const PackedSongs& b);
bool songs_equal(const PackedSongs& a, const std::vector<Song>& b);
bool songs_equal(const PackedSongs& a, const PackedSongs& b);

// Song lists received from the peer, by song-list part hash: one list each,
// which every co-op station of that hash shares.
using ReceivedSongLists = std::unordered_map<std::uint64_t, SongList>;

// What one record of the peer's offer makes of its co-op station, worked out
// before any station changes, so that a rebuild that fails on the way
// (an allocation) leaves every station as it was.
struct RemoteStationPlan {
    StationRef station; // the current co-op station with the record's id, or a new one
    std::string name;
    std::optional<std::uint64_t> logo;
    SongList songs; // the received list; none while it has not arrived
    std::uint64_t seed = 0;
    Timeline timeline;
    SongList replaced; // filled by the apply, freed with the plan outside the station's lock
};
RemoteStationPlan plan_remote_station(const OfferRecord& record, const std::vector<std::string>& own_names,
                                      const std::string& peer_name, const ReceivedSongLists& song_lists,
                                      const StationList& current, const std::filesystem::path& logos_folder);
// Makes the station what the plan says, under its lock; allocates nothing.
void apply_remote_station(RemoteStationPlan& plan, std::uint64_t now) noexcept;

// The co-op station for one record of the peer's offer: reuses the current
// co-op station with the record's id, or makes one.
StationRef build_remote_station(const OfferRecord& record, const std::vector<std::string>& own_names,
                                const std::string& peer_name, const ReceivedSongLists& song_lists,
                                const StationList& current);
StationRef build_remote_station_at(const OfferRecord& record, const std::vector<std::string>& own_names,
                                   const std::string& peer_name, const ReceivedSongLists& song_lists,
                                   const StationList& current, const std::filesystem::path& logos_folder,
                                   std::uint64_t now);
