// One call of the game's text lookup through the detour, for a station name,
// a song text and a game text passed through, against the game's own lookup
// called directly before it was patched.
#include <benchmark/benchmark.h>

#include "game/game_image.h"
#include "game/game_world.h"
#include "kesh/memory.h"
#include "kesh/text_lookup.h"
#include "station_audio.h"

namespace {

using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);

alignas(8) const std::uint32_t CONTEXT[2] = {0, 0xFFFFFFFF};

Lookup lookup() {
    return reinterpret_cast<Lookup>(standin_game::function_address(standin_game::TEXT_LOOKUP));
}

// The image once; the lookup patched only when asked for.
bool game(bool patched) {
    static const bool made = [] {
        const auto base = standin_game::create_game_image();
        return base && check_game_build(*base, &pull_station_audio);
    }();
    if (!made) return false;
    static bool registered = false;
    if (patched && !registered) {
        registered = register_station_name(0, "Night Owl") &&
                     register_song_texts(label_number(0) + 1, "Blue Train", "John Coltrane");
    }
    return !patched || registered;
}

void run(benchmark::State& state, bool patched, std::uint32_t hash) {
    if (!game(patched)) {
        state.SkipWithError("no game");
        return;
    }
    const Lookup call = lookup();
    const auto context = reinterpret_cast<std::uint64_t>(CONTEXT);
    for (auto _ : state) benchmark::DoNotOptimize(call(context, hash, 1, 0));
}

void BM_GameLookupOfAGameText(benchmark::State& state) {
    run(state, false, SAMPLE_TEXT_LABEL);
}
void BM_DetourOfAGameText(benchmark::State& state) {
    run(state, true, SAMPLE_TEXT_LABEL);
}
void BM_DetourOfAStationName(benchmark::State& state) {
    run(state, true, name_label_hash(label_number(0)));
}
void BM_DetourOfASongTitle(benchmark::State& state) {
    run(state, true, title_label_hash(label_number(0) + 1));
}
// Registered first, so the game's lookup is measured unpatched.
BENCHMARK(BM_GameLookupOfAGameText)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetourOfAGameText)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetourOfAStationName)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DetourOfASongTitle)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
