// The hooked emitter slot of a tuned station block, per ring fill: slot 7
// with its track, the voices, and the fill with both calls of the station
// audio callback (pull_station_audio), while the player thread decodes for
// ten listened own stations. Before each call the game's mixer is played by
// lowering the fill by a game-sized block (1024 frames) under the stream
// lock, so every call tops the ring up by that much.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "game/game_image.h"
#include "game/game_world.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/station_block.h"
#include "player_fixture.h"

namespace {

using namespace player_fixture;

constexpr std::uint32_t STATIONS = 10;
constexpr std::uint32_t DRAINED_BYTES = 4 * 1024;
constexpr auto WINDOW = std::chrono::seconds(3);

struct Game {
    std::uint64_t base = 0;
    std::vector<std::uint64_t> blocks;
};

// The image, and a hooked block for each station on the radio list.
bool make_game(const StationList& stations, Game& game) {
    const auto base = standin_game::create_game_image();
    if (!base || !check_game_build(*base, &pull_station_audio)) return false;
    game.base = *base;
    RadioState radio;
    const std::uint64_t manager = standin_game::radio_manager();
    std::uint32_t count = 0;
    read_game_bytes(manager + manager_field::COUNT, &count, 4);
    for (const StationRef& station : stations) {
        const StationInfo info{std::nullopt, "station", station->id};
        const auto block = prepare_station_block(radio, info, standin_game::game_stations(), 5, 9000);
        if (!block) return false;
        game.blocks.push_back(*block);
        const std::uint64_t entry[1] = {*block};
        write_game_u64s(manager + manager_field::LIST + 8 * count++, entry);
    }
    const std::uint32_t counted[1] = {count};
    const std::uint8_t changed[1] = {1};
    write_game_u32s(manager + manager_field::COUNT, counted);
    write_game_bytes(manager + manager_field::CHANGED, changed);
    for (const std::uint64_t block : game.blocks)
        call_game_function<void>(game_function::RESTART_EMITTER, block + block_field::EMITTER, 0.0);
    standin_game::tune_radio(game.blocks.front());
    standin_game::run_game_frame(1024);
    return standin_game::track_of(game.blocks.front()).has_value();
}

// What the mixer does between two updates: takes a block out of the ring.
void drain(std::uint64_t block) {
    const std::uint64_t lock = block + block_field::STREAM_LOCK;
    call_game_function<void>(game_function::TAKE_LOCK, lock);
    const std::uint32_t fill = read_game_u32(block + block_field::RING_FILL).value_or(0);
    const std::uint32_t lowered[1] = {fill > DRAINED_BYTES ? fill - DRAINED_BYTES : 0};
    write_game_u32s(block + block_field::RING_FILL, lowered);
    call_game_function<void>(game_function::RELEASE_LOCK, lock);
}

struct Times {
    std::vector<std::uint32_t> nanos;
    Times() { nanos.reserve(1 << 22); }
    void report(benchmark::State& state) {
        if (nanos.empty()) return;
        std::sort(nanos.begin(), nanos.end());
        const auto at = [&](double q) {
            return static_cast<double>(nanos[std::min(nanos.size() - 1, static_cast<std::size_t>(nanos.size() * q))]);
        };
        state.counters["calls"] = static_cast<double>(nanos.size());
        state.counters["median_ns"] = at(0.5);
        state.counters["p99_ns"] = at(0.99);
        state.counters["p99.9_ns"] = at(0.999);
        state.counters["max_ns"] = static_cast<double>(nanos.back());
    }
};

void hook_calls_for(const Game& game, Clock::duration window, Times& times) {
    const std::uint64_t block = game.blocks.front();
    const std::uint64_t emitter = block + block_field::EMITTER;
    const Clock::time_point until = Clock::now() + window;
    while (Clock::now() < until) {
        for (int i = 0; i < 100; ++i) {
            drain(block);
            const Clock::time_point t0 = Clock::now();
            benchmark::DoNotOptimize(on_emitter_slot_7(emitter));
            const Clock::time_point t1 = Clock::now();
            if (times.nanos.size() < times.nanos.capacity())
                times.nanos.push_back(static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        }
    }
}

// While the player fills the ten stations' queues from empty.
void BM_HookedSlotWhileThePlayerFills(benchmark::State& state) {
    songs();
    Times times;
    PlayerThread player;
    for (auto _ : state) {
        const StationList stations = publish_listened_stations(2000, STATIONS);
        Game game;
        if (!make_game(stations, game)) {
            state.SkipWithError("no station block could be prepared");
            break;
        }
        const Clock::time_point started = Clock::now();
        while (!queues_reach(stations, NEARLY_FULL_FRAMES) && Clock::now() - started < std::chrono::seconds(20)) {
            for (const StationRef& station : stations) mark_listened(*station);
            hook_calls_for(game, std::chrono::milliseconds(20), times);
        }
        state.SetIterationTime(seconds(Clock::now() - started));
        standin_game::destroy_game_image();
    }
    publish_local_stations({});
    times.report(state);
}
BENCHMARK(BM_HookedSlotWhileThePlayerFills)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// While it keeps the ten full queues topped up.
void BM_HookedSlotWhileThePlayerKeepsUp(benchmark::State& state) {
    songs();
    Times times;
    PlayerThread player;
    for (auto _ : state) {
        const StationList stations = publish_listened_stations(3000, STATIONS);
        if (!listen_until_full(stations, 0, std::chrono::seconds(20))) {
            state.SkipWithError("the queues did not fill within 20 seconds");
            break;
        }
        Game game;
        if (!make_game(stations, game)) {
            state.SkipWithError("no station block could be prepared");
            break;
        }
        const Clock::time_point started = Clock::now();
        while (Clock::now() - started < WINDOW) {
            for (const StationRef& station : stations) mark_listened(*station);
            hook_calls_for(game, std::chrono::milliseconds(50), times);
        }
        state.SetIterationTime(seconds(Clock::now() - started));
        standin_game::destroy_game_image();
    }
    publish_local_stations({});
    times.report(state);
}
BENCHMARK(BM_HookedSlotWhileThePlayerKeepsUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
