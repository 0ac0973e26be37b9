// The song library's costs: decoding a whole song as the player does, opening
// a song in its middle against decoding two seconds, and reading a station's
// songs from a tree of 2000 files with nothing cached and with everything
// cached, against a bare walk of the same tree that asks for every file's size
// and time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "decode.h"
#include "library.h"
#include "music_fixture.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;

constexpr std::uint32_t RATE = 44100;
constexpr std::uint64_t SONG_FRAMES = 180ull * RATE; // three minutes
constexpr int TREE_FOLDERS = 100;
constexpr int TREE_FILES_PER_FOLDER = 20;

fs::path song(Encoding encoding, std::uint64_t frames = SONG_FRAMES) {
    MusicSpec spec{encoding, RATE, 2, frames, music_fixture::Signal::noise};
    const auto path = music_fixture::music_file(spec);
    if (!path) {
        std::fprintf(stderr, "%s\n", music_fixture::unavailable_reason().c_str());
        std::exit(1);
    }
    return *path;
}

void BM_DecodeWholeSong(benchmark::State& state, Encoding encoding) {
    const fs::path path = song(encoding);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        auto decoder = open_song(path, 0);
        frames = 0;
        while (auto block = next_chunk(*decoder)) frames += block->size() / 2;
        benchmark::DoNotOptimize(frames);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(frames) / 48000.0 * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_DecodeWholeSong, mp3, Encoding::mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWholeSong, flac, Encoding::flac)->Unit(benchmark::kMillisecond);

// Opening at 90 seconds and taking the first block there.
void BM_OpenAt90Seconds(benchmark::State& state, Encoding encoding) {
    const fs::path path = song(encoding);
    for (auto _ : state) {
        auto decoder = open_song(path, 90ull * 48000);
        benchmark::DoNotOptimize(next_chunk(*decoder));
    }
}
BENCHMARK_CAPTURE(BM_OpenAt90Seconds, mp3, Encoding::mp3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenAt90Seconds, mp3_without_frame_count, Encoding::mp3_without_frame_count)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenAt90Seconds, flac, Encoding::flac)->Unit(benchmark::kMicrosecond);

// Two seconds of audio from a song already open, opened outside the timing.
void BM_DecodeTwoSeconds(benchmark::State& state, Encoding encoding) {
    const fs::path path = song(encoding);
    for (auto _ : state) {
        state.PauseTiming();
        auto decoder = open_song(path, 0);
        state.ResumeTiming();
        std::uint64_t frames = 0;
        while (frames < 2 * 48000) frames += next_chunk(*decoder)->size() / 2;
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK_CAPTURE(BM_DecodeTwoSeconds, mp3, Encoding::mp3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeTwoSeconds, flac, Encoding::flac)->Unit(benchmark::kMicrosecond);

// 2000 song files in 100 folders, copies of a few short songs: MP3 files
// with lame's frame-count header and FLAC files.
const fs::path& tree() {
    static const fs::path root = [] {
        const fs::path folder = music_fixture::cache_folder() / "bench-tree";
        const fs::path mp3 = song(Encoding::mp3, 5 * RATE);
        const fs::path flac = song(Encoding::flac, 5 * RATE);
        for (int f = 0; f < TREE_FOLDERS; ++f) {
            const fs::path sub = folder / ("Album " + std::to_string(f));
            fs::create_directories(sub);
            for (int i = 0; i < TREE_FILES_PER_FOLDER; ++i) {
                const bool is_flac = i % 4 == 0;
                const fs::path target = sub / ("Track " + std::to_string(i) + (is_flac ? ".flac" : ".mp3"));
                if (!fs::exists(target)) fs::copy_file(is_flac ? flac : mp3, target);
            }
        }
        return folder;
    }();
    return root;
}

// Opening one song of the tree as the song reading does, resampler included.
void BM_OpenSong(benchmark::State& state, Encoding encoding) {
    const fs::path path = song(encoding, 5 * RATE);
    for (auto _ : state) benchmark::DoNotOptimize(open_song(path, 0));
}
BENCHMARK_CAPTURE(BM_OpenSong, mp3, Encoding::mp3)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OpenSong, flac, Encoding::flac)->Unit(benchmark::kMicrosecond);

// Every file of the tree states its frames, so a cold read opens each once and decodes nothing.
void BM_ReadSongsCold(benchmark::State& state) {
    const fs::path& root = tree();
    const std::atomic<bool> stop{false};
    std::size_t songs = 0;
    for (auto _ : state) {
        SongCache cache;
        songs = read_station_songs(cache, {root}, stop).size();
    }
    std::size_t counted = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) counted += open_song(entry.path(), 0)->source_frames == 0 ? 1 : 0;
    state.counters["songs"] = static_cast<double>(songs);
    state.counters["counted by frames"] = static_cast<double>(counted);
    state.counters["per file"] = benchmark::Counter(static_cast<double>(songs) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSongsCold)->Unit(benchmark::kMillisecond);

void BM_ReadSongsWarm(benchmark::State& state) {
    const fs::path& root = tree();
    const std::atomic<bool> stop{false};
    SongCache cache;
    read_station_songs(cache, {root}, stop);
    std::size_t songs = 0;
    for (auto _ : state) songs = read_station_songs(cache, {root}, stop).size();
    state.counters["songs"] = static_cast<double>(songs);
}
BENCHMARK(BM_ReadSongsWarm)->Unit(benchmark::kMillisecond);

// The folder scan alone: one listing per folder, sorted.
void BM_ScanFolders(benchmark::State& state) {
    const fs::path& root = tree();
    std::size_t files = 0;
    for (auto _ : state) files = scan_folders({root}, [] { return false; }).files.size();
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanFolders)->Unit(benchmark::kMillisecond);

// The least a read of the tree must do: list every folder and ask for every file's size and time.
void BM_WalkAndStat(benchmark::State& state) {
    const fs::path& root = tree();
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        std::uint64_t sum = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_directory()) continue;
            if (const auto info = platform::file_info(entry.path())) sum += info->size + info->modified;
            ++files;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkAndStat)->Unit(benchmark::kMillisecond);

} // namespace
