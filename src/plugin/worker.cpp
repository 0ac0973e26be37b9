#include "plugin/worker.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "boundary.h"
#include "config.h"
#include "folders.h"
#include "hash.h"
#include "host.h"
#include "library.h"
#include "logo.h"
#include "memory_file.h"
#include "path_order.h"
#include "platform/platform.h"
#include "plugin/state.h"
#include "station.h"
#include "text.h"

std::atomic<std::uint32_t> PENDING_COMMANDS{0};

namespace {

constexpr auto IDLE_WAIT = std::chrono::milliseconds(200);

// COMMANDS: the once-set sending end.
struct Commands {
    std::mutex lock;
    std::optional<Sender<WorkerMessage>> sender;
};

Commands& commands() {
    // Never destroyed: threads may still use it while the process ends.
    static Commands& cell = *new Commands;
    return cell;
}

// SCAN_RESULT: the last folder count the worker stored.
struct ScanResult {
    std::mutex lock;
    std::optional<std::pair<std::filesystem::path, std::uint64_t>> value;
};

ScanResult& scan_result() {
    // Never destroyed: threads may still use it while the process ends.
    static ScanResult& cell = *new ScanResult;
    return cell;
}

// The worker's own data, alive while the worker runs.
struct WorkerData {
    SongCache cache;
    MemoryFile memory;
};

std::filesystem::path song_cache_path() {
    return data_dir() / "songs.tsv";
}

// The first station of `old` whose name is byte for byte `name`, or none.
StationRef running_station_named(const StationList& old, const std::string& name) {
    for (const StationRef& candidate : old) {
        std::lock_guard guard(candidate->lock);
        if (candidate->state.name == name) return candidate;
    }
    return nullptr;
}

// The station of each config: the running station of that exact name, kept
// with its id, queue and clock, or a new one. A new station's id is the
// label_hash of the player id and its name, unless a kept station (or one
// made before it) holds that id: a station renamed through the menu keeps
// the id of its old name, and a new station of the old name must not share
// it. It then takes the first free id of its name followed by a line break
// and 1, 2, ..., which no name of the settings file can spell.
StationList stations_for_configs(const std::vector<StationConfig>& configs, const StationList& old,
                                 const std::string& player_id) {
    StationList chosen;
    std::unordered_set<std::uint32_t> taken;
    for (const StationConfig& config : configs) {
        chosen.push_back(running_station_named(old, config.name));
        if (chosen.back()) taken.insert(chosen.back()->id);
    }
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (chosen[i]) continue;
        const std::string& name = configs[i].name;
        std::uint32_t id = label_hash(player_id + name);
        for (std::uint32_t n = 1; taken.contains(id); ++n) id = label_hash(player_id + name + "\n" + std::to_string(n));
        taken.insert(id);
        chosen[i] = new_station(id, true, name);
    }
    return chosen;
}

void reload(WorkerData& data) {
    auto [settings, warnings] = load_settings();
    for (const std::string& warning : warnings) log("palvoradio.ini: " + warning);
    if (settings.stations.size() > MAX_STATIONS)
        log("palvoradio.ini: " + std::to_string(settings.stations.size()) + " stations, only the first " +
            std::to_string(MAX_STATIONS) + " are used");
    const std::size_t used = std::min(settings.stations.size(), MAX_STATIONS);
    std::vector<StationConfig> configs(settings.stations.begin(),
                                       settings.stations.begin() + static_cast<std::ptrdiff_t>(used));
    publish_settings(std::move(settings));

    const StationList chosen = stations_for_configs(configs, snapshot_local_stations(), data.memory.player_id);
    StationList stations;
    for (const StationConfig& config : configs) {
        if (STOP.load()) return; // the unload comes first; nothing of this reload is published
        const StationRef station = chosen[stations.size()];

        const auto logo = prepare_logo(config.logo, logos_dir(), STOP);
        if (logo) write_texture_file(logos_dir(), *logo, STOP);
        bool empty = false;
        {
            std::lock_guard guard(station->lock);
            station->state.logo = logo;
            empty = station->state.songs->empty();
        }
        if (empty) {
            std::vector<Song> list = cached_songs_under(data.cache, config.folders);
            sort_songs_by_path(list);
            set_library_songs(*station, config, std::move(list), data.memory.clocks);
        }
        stations.push_back(station);
    }
    publish_local_stations(stations);

    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::vector<Song> songs = read_station_songs(data.cache, configs[i].folders, STOP);
        if (STOP.load()) return; // the rest of this reload is given up; songs.tsv is written at the end
        set_library_songs(*stations[i], configs[i], std::move(songs), data.memory.clocks);
    }
    publish_local_stations(stations);
    save_song_cache(data.cache, song_cache_path());
}

void save_memory_message(WorkerData& data) {
    for (const StationRef& station : snapshot_local_stations()) {
        std::lock_guard guard(station->lock);
        const std::string& name = station->state.name;
        std::erase_if(data.memory.clocks, [&](const SavedClock& clock) { return clock.name == name; });
        const std::int64_t offset = station->state.timetable.timeline.offset;
        if (offset != 0) data.memory.clocks.push_back(SavedClock{name, offset});
    }
    save_memory(data.memory);
}

void count_folder(const std::filesystem::path& folder) {
    const FolderScan scan = scan_folders({folder}, scan_cancelled);
    const std::uint64_t count = scan.files.size();
    if (STOP.load() || PENDING_COMMANDS.load() > 1) return; // a count cut short is never stored
    std::lock_guard guard(scan_result().lock);
    scan_result().value = std::make_pair(folder, count);
}

// For the log line of a message that failed.
const char* message_name(const WorkerMessage& message) {
    static const char* const NAMES[] = {"the worker's Reload", "the worker's SaveMemory", "the worker's CountFolder",
                                        "the worker's LoadLogo"};
    static_assert(std::size(NAMES) == std::variant_size_v<WorkerMessage>);
    return NAMES[message.index()];
}

void handle(WorkerData& data, WorkerMessage& message) {
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, worker_message::Reload>) reload(data);
            else if constexpr (std::is_same_v<M, worker_message::SaveMemory>) save_memory_message(data);
            else if constexpr (std::is_same_v<M, worker_message::CountFolder>) count_folder(m.folder);
            else if constexpr (std::is_same_v<M, worker_message::LoadLogo>) write_texture_file(logos_dir(), m.hash, STOP);
        },
        message);
}

} // namespace

bool store_commands(const Sender<WorkerMessage>& sender) {
    std::lock_guard guard(commands().lock);
    if (commands().sender) return false;
    commands().sender.emplace(sender);
    return true;
}

bool commands_ready() {
    std::lock_guard guard(commands().lock);
    return commands().sender.has_value();
}

void send_worker_message(WorkerMessage message) {
    std::lock_guard guard(commands().lock);
    if (!commands().sender) return;
    PENDING_COMMANDS.fetch_add(1);
    (void)commands().sender->send(std::move(message)); // a failed send is ignored
}

bool scan_cancelled() {
    return STOP.load() || PENDING_COMMANDS.load() >= 2;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return same_path(path_to_utf8(a), path_to_utf8(b));
}

std::optional<std::uint64_t> scan_result_for(const std::filesystem::path& folder) {
    std::lock_guard guard(scan_result().lock);
    if (!scan_result().value || !same_folder(scan_result().value->first, folder)) return std::nullopt;
    return scan_result().value->second;
}

namespace {

void worker_body(Receiver<WorkerMessage> receiver) {
    platform::create_directories(data_dir());
    platform::create_directories(logos_dir());
    WorkerData data;
    data.cache = load_song_cache(song_cache_path());
    data.memory = load_memory();

    while (!STOP.load()) {
        WorkerMessage message;
        const ReceiveStatus status = receiver.receive(message, IDLE_WAIT);
        if (status == ReceiveStatus::disconnected) break;
        if (status == ReceiveStatus::timeout) continue;
        // A message that fails is given up alone; the worker goes on with the next.
        guarded(message_name(message), "that message is given up", [&] { handle(data, message); });
        PENDING_COMMANDS.fetch_sub(1);
    }
    save_song_cache(data.cache, song_cache_path());
}

} // namespace

void run_worker(Receiver<WorkerMessage> receiver) {
    guarded("the worker", "it ends", [&] { worker_body(std::move(receiver)); });
    // Last: everything of the worker is gone by now.
    LIVE_THREADS.fetch_sub(1);
}
