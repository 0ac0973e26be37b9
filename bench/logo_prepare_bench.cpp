// Large logo images: a peer's logo of 10000 by 10000 pixels, which is refused
// by its header; prepare_logo of a configured PNG of 4000 or 10000 pixels a
// side (black, so a few hundred KB of file), with the process's peak memory
// after it; and how long a preparation in work takes to give up once the stop
// flag is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <zlib.h>

#include "hash.h"
#include "logo.h"
#include "platform/platform.h"
#include "text.h"

namespace {

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                   static_cast<uInt>(body.size()))));
    return out;
}

// An 8-bit RGB PNG of side by side pixels, black: all the work of a real
// image of that size for next to no file. Deflated a row at a time, so that
// making it takes no memory to speak of.
std::string black_png(std::uint32_t side) {
    std::string header;
    put_be32(header, side);
    put_be32(header, side);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string row(1 + std::size_t{side} * 3, '\0');
    std::string stream;
    z_stream z{};
    deflateInit(&z, 9);
    char out[65536];
    for (std::uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            stream.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream) + chunk("IEND", "");
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

struct Folders {
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 path_from_utf8("palvoradio-logo-prepare-bench-" +
                                                std::to_string(platform::current_process_id()));
    std::filesystem::path logos = root / "logos";
    std::filesystem::path image = root / "logo.png";
    Folders() { std::filesystem::create_directories(logos); }
    ~Folders() { std::filesystem::remove_all(root); }
    void empty_cache() const {
        std::filesystem::remove_all(logos);
        std::filesystem::create_directories(logos);
    }
};

void BM_AcceptLargeSharedLogo(benchmark::State& state) {
    const Folders folders;
    const std::string png = black_png(10000);
    for (auto _ : state) benchmark::DoNotOptimize(accept_shared_logo(hash64(png), png, folders.logos));
    state.counters["process_peak_MiB"] = peak_mib();
}
BENCHMARK(BM_AcceptLargeSharedLogo)->Unit(benchmark::kMicrosecond);

void BM_PrepareLargeLogo(benchmark::State& state) {
    const Folders folders;
    const std::string png = black_png(static_cast<std::uint32_t>(state.range(0)));
    platform::write_whole_file(folders.image, png);
    const std::atomic<bool> stop{false};
    for (auto _ : state) {
        state.PauseTiming();
        folders.empty_cache();
        state.ResumeTiming();
        if (!prepare_logo(folders.image, folders.logos, stop)) state.SkipWithError("no logo");
    }
    state.counters["file_KB"] = static_cast<double>(png.size()) / 1000.0;
    state.counters["process_peak_MiB"] = peak_mib();
}
BENCHMARK(BM_PrepareLargeLogo)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the moment the flag is set, 150 ms into the work (in the decode or the
// resize), to prepare_logo's return.
void BM_StopDuringLargeLogo(benchmark::State& state) {
    const Folders folders;
    platform::write_whole_file(folders.image, black_png(static_cast<std::uint32_t>(state.range(0))));
    double worst = 0;
    for (auto _ : state) {
        folders.empty_cache();
        std::atomic<bool> stop{false};
        std::chrono::steady_clock::time_point stopped_at;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
            stopped_at = std::chrono::steady_clock::now();
            stop.store(true);
        });
        const auto hash = prepare_logo(folders.image, folders.logos, stop);
        const auto returned = std::chrono::steady_clock::now();
        stopper.join();
        if (hash) state.SkipWithError("done before the stop");
        const double seconds = std::chrono::duration<double>(returned - stopped_at).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_ms"] = worst * 1000.0;
}
BENCHMARK(BM_StopDuringLargeLogo)
    ->Args({10000, 150})
    ->Args({10000, 600})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
