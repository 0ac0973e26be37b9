// The song reading as the library grows: libraries of 1,000, 10,000 and
// 50,000 song files (hard links of a few generated songs, 20 to an album
// folder, 5 albums to an artist folder) read with nothing in the song cache
// (cold) and with everything in it (warm), beside a bare walk of the same tree
// that asks for every file's size and time (`find -printf '%s %T@'`, spawned
// here, in the same run). And songs.tsv of 50,000 entries loaded, beside an
// awk pass over the same file.
//
// Every figure is the median of a few runs; the counters give the cost per
// file and the ratio to the walk, so the growth can be seen across the sizes.
// The libraries lie in a folder of this process's own in the temporary
// folder, removed when the process ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "library.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "song_cache.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using music_fixture::Encoding;

constexpr int FILES_PER_ALBUM = 20;
constexpr int ALBUMS_PER_ARTIST = 5;

fs::path generated_song(Encoding encoding, std::uint32_t rate) {
    const music_fixture::MusicSpec spec{encoding, rate, 2, 3ull * rate, music_fixture::Signal::tone};
    const auto path = music_fixture::music_file(spec);
    if (!path) {
        std::fprintf(stderr, "%s\n", music_fixture::unavailable_reason().c_str());
        std::exit(1);
    }
    return *path;
}

// The process's own folder, removed at the end.
struct ScratchFolder {
    fs::path path = fs::temp_directory_path() / ("palvo-scale-" + std::to_string(::getpid()));
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& scratch() {
    static const ScratchFolder folder;
    return folder.path;
}

// A library of `files` songs: three of four are 44.1 kHz MP3 files (resampled
// when played), one a FLAC file, every tenth a 48 kHz MP3 file.
const fs::path& library(int files) {
    static std::map<int, fs::path> made;
    if (const auto found = made.find(files); found != made.end()) return found->second;
    const fs::path songs[] = {generated_song(Encoding::mp3, 44100), generated_song(Encoding::flac, 44100),
                              generated_song(Encoding::mp3, 48000)};
    const fs::path root = scratch() / ("library-" + std::to_string(files));
    for (int i = 0; i < files; ++i) {
        const int album = i / FILES_PER_ALBUM;
        const fs::path folder = root / ("Artist " + std::to_string(album / ALBUMS_PER_ARTIST)) /
                                ("Album " + std::to_string(album));
        if (i % FILES_PER_ALBUM == 0) fs::create_directories(folder);
        const int kind = i % 10 == 9 ? 2 : i % 4 == 0 ? 1 : 0;
        const fs::path file =
            folder / (std::to_string(i % FILES_PER_ALBUM + 1) + " - Song " + std::to_string(i) + (kind == 1 ? ".flac" : ".mp3"));
        std::error_code error;
        fs::create_hard_link(songs[kind], file, error);
        if (error) fs::copy_file(songs[kind], file);
    }
    return made.emplace(files, root).first->second;
}

// Seconds of one run of `command` through the shell, its output dropped.
double spawned_seconds(const std::string& command) {
    const Clock::time_point t0 = Clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

template <typename Run>
double median_seconds(int runs, Run run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point t0 = Clock::now();
        run();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

template <typename Run>
double median_of(int runs, Run run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(run());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string quoted(const fs::path& path) {
    return "'" + path_to_utf8(path) + "'";
}

// Cold, warm and bare walk of one library, side by side.
void BM_ReadLibrary(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path& root = library(files);
    const std::atomic<bool> stop{false};
    const int cold_runs = files >= 50000 ? 3 : 5;
    const int fast_runs = files >= 50000 ? 7 : 15;
    double walk = 0;
    double cold = 0;
    double warm = 0;
    std::size_t songs = 0;
    for (auto _ : state) {
        // The tree is in the system's caches for all three alike.
        walk = median_of(fast_runs, [&] { return spawned_seconds("find " + quoted(root) + " -type f -printf '%s %T@\\n'"); });
        SongCache cache;
        cold = median_seconds(cold_runs, [&] {
            cache = SongCache{};
            songs = read_station_songs(cache, {root}, stop).size();
        });
        warm = median_seconds(fast_runs, [&] { songs = read_station_songs(cache, {root}, stop).size(); });
        state.SetIterationTime(cold);
    }
    if (songs != static_cast<std::size_t>(files)) state.SkipWithError("the read missed songs");
    const double n = files;
    state.counters["files"] = n;
    state.counters["walk_us_per_file"] = walk / n * 1e6;
    state.counters["cold_us_per_file"] = cold / n * 1e6;
    state.counters["warm_us_per_file"] = warm / n * 1e6;
    state.counters["cold_x_walk"] = cold / walk;
    state.counters["warm_x_walk"] = warm / walk;
}
BENCHMARK(BM_ReadLibrary)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// songs.tsv of a library, loaded, beside awk splitting every line of it into its fields.
void BM_LoadSongsTsv(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path& root = library(files);
    const std::atomic<bool> stop{false};
    const fs::path file = scratch() / ("songs-" + std::to_string(files) + ".tsv");
    {
        SongCache cache;
        read_station_songs(cache, {root}, stop);
        save_song_cache(cache, file);
    }
    double awk = 0;
    double load = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        awk = median_of(9, [&] { return spawned_seconds("awk -F'\\t' '{ n += $1 } END { print n }' " + quoted(file)); });
        load = median_seconds(9, [&] { entries = load_song_cache(file).by_path.size(); });
        state.SetIterationTime(load);
    }
    if (entries != static_cast<std::size_t>(files)) state.SkipWithError("the load missed entries");
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
    state.counters["awk_ms"] = awk * 1e3;
    state.counters["load_x_awk"] = load / awk;
}
BENCHMARK(BM_LoadSongsTsv)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The pieces of a warm read, per file: the folder scan alone, then the scan's
// files asked for their size and time by their full paths.
void BM_ReadPieces(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path& root = library(files);
    double scan = 0;
    double stat = 0;
    for (auto _ : state) {
        FolderScan found;
        scan = median_seconds(7, [&] { found = scan_folders({root}, [] { return false; }); });
        std::vector<fs::path> paths;
        for (const std::string& file : found.files) paths.push_back(path_from_utf8(file));
        stat = median_seconds(7, [&] {
            std::uint64_t sum = 0;
            for (const fs::path& path : paths)
                if (const auto info = platform::file_info(path)) sum += info->size;
            benchmark::DoNotOptimize(sum);
        });
        state.SetIterationTime(scan + stat);
    }
    state.counters["scan_us_per_file"] = scan / files * 1e6;
    state.counters["stat_us_per_file"] = stat / files * 1e6;
}
BENCHMARK(BM_ReadPieces)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
