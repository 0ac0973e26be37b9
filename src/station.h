#pragma once
// The station record and the two published station lists.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct RadioState;

inline constexpr std::size_t MAX_STATIONS = 100;

struct Song {
    std::string path;
    std::string title;
    std::string artist;
    std::uint64_t duration = 0;
};

struct StationInfo {
    std::optional<std::uint64_t> logo;
    std::string name;
    std::uint32_t id = 0;
};

struct StationState {
    std::optional<std::uint64_t> logo;
    std::string name;
    std::shared_ptr<const std::vector<Song>> songs = std::make_shared<const std::vector<Song>>();
    std::int64_t offset = 0; // the timeline's offset
};

struct Station {
    std::mutex lock;
    StationState state;
    std::atomic<std::uint64_t> last_listen{0};
    std::uint32_t id = 0;
    bool local = true;
};

using StationRef = std::shared_ptr<Station>;
using StationList = std::vector<StationRef>;

extern std::atomic<std::uint32_t> STATIONS_GENERATION;
extern std::atomic<std::uint32_t> CHANGES;
extern std::atomic<bool> LIBRARY_READY;

StationRef new_station(std::uint32_t id, bool local, std::string name);
void publish_local_stations(StationList list);
StationList snapshot_local_stations();
StationList snapshot_stations();
StationList keep_stations_with_songs(const StationList& list);
StationInfo snapshot_station_info(Station& station);
StationRef find_station_by_name(const StationList& list, const std::string& name);

// The station audio callback the game's threads call through the audio hooks.
void pull_station_audio(std::uint32_t station_id, std::uint32_t generation, std::int16_t* destination,
                        std::uint64_t count);
void mark_listened(Station& station);
void skip_song(const StationRef& station, std::int32_t direction);

// NowPlayingTexts: the last now-playing text handed to the game, by station id.
using NowPlayingTexts = std::unordered_map<std::uint32_t, std::string>;
void update_now_playing(NowPlayingTexts& texts, RadioState& radio, const StationRef& station, bool notify);
