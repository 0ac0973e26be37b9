// The memory a peer's song-list part costs: the peak resident size while
// add_part takes a small part that inflates to the full 64 MiB of six-byte
// songs, while it refuses one whose last song is cut short, when the same
// offer is joined again, when a second such part comes, and when a hundred
// records name one part. Also one feed of far more audio than a co-op
// station's queue may hold ahead.
//
// Counters: peak_MB, the highest resident size during the call above the
// size before it; kept_MB, what stays resident after it. The peak is read
// from the kernel (VmHWM, reset through clear_refs), so no spike is missed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include "hash.h"
#include "share_offer.h"
#include "share_parts.h"
#include "share_session.h"
#include "station.h"
#include "station_audio.h"

namespace {

// The most songs 64 MiB of song list can hold: four bytes of count, then six
// bytes per song (duration, empty title, empty artist).
constexpr std::uint32_t SIX_BYTE_SONGS = (MAX_SONG_LIST_BYTES - 4) / 6;
constexpr std::uint32_t HUGE_FEED_FRAMES = 50u << 20;

std::uint64_t status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Footprint {
    double peak_mb = 0;
    double kept_mb = 0;
};

Footprint measure(const std::function<void()>& call) {
    const std::uint64_t before = status_kb("VmRSS");
    reset_peak();
    call();
    const std::uint64_t peak = status_kb("VmHWM");
    const std::uint64_t after = status_kb("VmRSS");
    const auto mb = [&](std::uint64_t kb) { return kb > before ? static_cast<double>(kb - before) / 1024.0 : 0.0; };
    return Footprint{mb(peak), mb(after)};
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Six-byte songs filling 64 MiB; the durations tell two lists apart. With
// `cut_last` the last song's title wants two bytes where one is left, so the
// list fails only at its very end, its count still within what the bytes hold.
std::string six_byte_part(std::uint32_t duration, bool cut_last = false) {
    std::string list;
    list.reserve(4 + 6 * std::size_t{SIX_BYTE_SONGS});
    put_u32(list, SIX_BYTE_SONGS);
    for (std::uint32_t i = 0; i < SIX_BYTE_SONGS; ++i) {
        put_u32(list, duration);
        list += cut_last && i + 1 == SIX_BYTE_SONGS ? '\2' : '\0';
        list += '\0';
    }
    uLongf size = compressBound(static_cast<uLong>(list.size()));
    std::string part(size, '\0');
    compress2(reinterpret_cast<Bytef*>(part.data()), &size, reinterpret_cast<const Bytef*>(list.data()),
              static_cast<uLong>(list.size()), 6);
    part.resize(size);
    return part;
}

const std::string& full_part(std::uint32_t duration) {
    static std::string first = six_byte_part(48000);
    static std::string second = six_byte_part(96000);
    return duration == 48000 ? first : second;
}

std::string offer_naming(const std::vector<std::uint64_t>& parts) {
    std::vector<OfferRecord> records;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        OfferRecord record;
        record.id = static_cast<std::uint32_t>(i + 1);
        record.name = "Station " + std::to_string(i + 1);
        record.logo = 0x10;
        record.part = parts[i];
        record.seed = record.id;
        records.push_back(record);
    }
    return write_offer(records, 0);
}

void report(benchmark::State& state, const Footprint& footprint, bool taken) {
    state.counters["peak_MB"] = footprint.peak_mb;
    state.counters["kept_MB"] = footprint.kept_mb;
    state.counters["taken"] = taken ? 1 : 0;
}

void end_session() {
    leave_peer();
    publish_remote_stations({});
}

void BM_FullPartTaken(benchmark::State& state) {
    const std::string& part = full_part(48000);
    for (auto _ : state) {
        state.PauseTiming();
        end_session();
        join_peer_at(offer_naming({hash64(part)}), "Sam", 0);
        state.ResumeTiming();
        bool taken = false;
        const Footprint footprint = measure([&] { taken = add_part(hash64(part), part); });
        report(state, footprint, taken);
        state.counters["part_KB"] = static_cast<double>(part.size()) / 1024.0;
    }
    end_session();
}

void BM_FullPartRefused(benchmark::State& state) {
    static const std::string part = six_byte_part(48000, true);
    for (auto _ : state) {
        state.PauseTiming();
        end_session();
        join_peer_at(offer_naming({hash64(part)}), "Sam", 0);
        state.ResumeTiming();
        bool taken = false;
        const Footprint footprint = measure([&] { taken = add_part(hash64(part), part); });
        report(state, footprint, taken);
    }
    end_session();
}

void BM_RejoinWithThePart(benchmark::State& state) {
    const std::string& part = full_part(48000);
    const std::string offer = offer_naming({hash64(part)});
    for (auto _ : state) {
        state.PauseTiming();
        end_session();
        join_peer_at(offer, "Sam", 0);
        add_part(hash64(part), part);
        state.ResumeTiming();
        std::uint64_t records = 0;
        const Footprint footprint = measure([&] { records = join_peer_at(offer, "Sam", 0); });
        report(state, footprint, records == 1);
    }
    end_session();
}

void BM_SecondFullPart(benchmark::State& state) {
    const std::string& first = full_part(48000);
    const std::string& second = full_part(96000);
    for (auto _ : state) {
        state.PauseTiming();
        end_session();
        join_peer_at(offer_naming({hash64(first), hash64(second)}), "Sam", 0);
        add_part(hash64(first), first);
        state.ResumeTiming();
        bool taken = false;
        const Footprint footprint = measure([&] { taken = add_part(hash64(second), second); });
        report(state, footprint, taken);
    }
    end_session();
}

void BM_HundredRecordsOnePart(benchmark::State& state) {
    const std::string& part = full_part(48000);
    for (auto _ : state) {
        state.PauseTiming();
        end_session();
        join_peer_at(offer_naming(std::vector<std::uint64_t>(MAX_OFFER_RECORDS, hash64(part))), "Sam", 0);
        state.ResumeTiming();
        bool taken = false;
        const Footprint footprint = measure([&] { taken = add_part(hash64(part), part); });
        report(state, footprint, taken);
    }
    end_session();
}

void BM_HugeFeed(benchmark::State& state) {
    const std::vector<std::int16_t> audio(2 * std::size_t{HUGE_FEED_FRAMES}, 1);
    for (auto _ : state) {
        state.PauseTiming();
        const StationRef station = new_station(7, false, "Copy");
        state.ResumeTiming();
        bool taken = false;
        const Footprint footprint = measure([&] { taken = feed_station(*station, audio.data(), audio.size()); });
        report(state, footprint, taken);
    }
}

BENCHMARK(BM_FullPartTaken)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullPartRefused)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RejoinWithThePart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondFullPart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredRecordsOnePart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeFeed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
