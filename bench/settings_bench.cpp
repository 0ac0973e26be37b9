// The settings file with many stations: the parse that every reload and
// every menu edit makes, and one whole menu edit (read, edit, save, load).
// Both grow with the file's size alone: ten times the stations, about ten
// times the time (the complexity Google Benchmark fits is printed).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> station_lines(std::int64_t stations) {
    std::vector<std::string> lines{"volume = -3", ""};
    for (std::int64_t i = 0; i < stations; ++i) {
        lines.push_back("[Station " + std::to_string(i) + "]");
        lines.push_back("folder = D:\\Music\\Station " + std::to_string(i));
        lines.push_back("");
    }
    // A section of the first station again, at the end, and the default station last.
    lines.push_back("[station 0]");
    lines.push_back("folder = D:\\Music\\More");
    lines.push_back("[MY RADIO]");
    lines.push_back("folder = D:\\Music");
    return lines;
}

void BM_ParseConfigLines(benchmark::State& state) {
    const std::vector<std::string> lines = station_lines(state.range(0));
    for (auto _ : state) {
        auto parsed = parse_config_lines(lines);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseConfigLines)->RangeMultiplier(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity();

// The menu's "add a folder" to the last station: ensure_default_station and
// the insertion, the save through palvoradio.part, and the load that follows.
void BM_AddStationFolderEdit(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palvoradio-settings-bench-" + std::to_string(platform::current_process_id()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "palvoradio.ini";
    const std::vector<std::string> lines = station_lines(state.range(0));
    const std::string last = "Station " + std::to_string(state.range(0) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        platform::write_whole_file(file, join_config_lines(lines, "\n"));
        state.ResumeTiming();
        add_station_folder(file, last, "E:\\New");
    }
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AddStationFolderEdit)->RangeMultiplier(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
