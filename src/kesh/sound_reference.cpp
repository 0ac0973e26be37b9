// The reference to the game's outside-audio sound that a station's endless
// track plays, and SOUND_CACHE, which spares later preparations the search of
// the game's sound table.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/station_block.h"

namespace {

// SOUND_CACHE: the table and the index of the last successful search.
// Taken while RADIO_STATE is held; nothing is taken inside it.
struct SoundCache {
    std::mutex lock;
    std::optional<std::pair<std::uint64_t, std::uint32_t>> table_and_index;
};
SoundCache SOUND_CACHE;

std::optional<std::uint32_t> search_sound_table(std::uint64_t table, std::uint32_t count) {
    const auto entries = read_game_pointers(table, std::min(count, MAX_SOUND_ENTRIES));
    if (!entries) return std::nullopt;
    for (std::size_t k = 0; k < entries->size(); ++k)
        if (static_cast<std::uint32_t>((*entries)[k]) == OUTSIDE_AUDIO_SOUND_HASH) return static_cast<std::uint32_t>(k);
    return std::nullopt;
}

// The index of the outside-audio sound in the table, the cached one while it still holds the sound.
std::optional<std::uint32_t> outside_audio_index(std::uint64_t table, std::uint32_t count) {
    std::lock_guard guard(SOUND_CACHE.lock);
    if (SOUND_CACHE.table_and_index && SOUND_CACHE.table_and_index->first == table) {
        const std::uint32_t k = SOUND_CACHE.table_and_index->second;
        const auto hash = read_game_u32(table + 8ull * k);
        if (hash && *hash == OUTSIDE_AUDIO_SOUND_HASH) return k;
    }
    const auto k = search_sound_table(table, count);
    if (k) SOUND_CACHE.table_and_index = std::pair(table, *k);
    return k;
}

} // namespace

SoundReference sound_reference(std::uint32_t station_id, std::uint32_t sound_code) {
    SoundReference reference = {0x0F, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x00};
    std::memcpy(reference.data() + 8, &station_id, 4);
    std::memcpy(reference.data() + 12, &sound_code, 4);
    std::memset(reference.data() + 16, 0xFF, 4);
    return reference;
}

std::optional<SoundReference> make_sound_reference(std::uint32_t station_id) {
    const std::uint64_t holder = call_game_function<std::uint64_t>(game_function::SOUND_OBJECT, std::uint64_t{1});
    const auto bank = read_game_u64(holder + 0x58);
    const auto table = bank ? read_game_u64(*bank + 0x28) : std::nullopt;
    const auto count = bank ? read_game_u32(*bank + 0x1C) : std::nullopt;
    if (!table || !count) return std::nullopt;
    const auto index = outside_audio_index(*table, *count);
    if (!index) return std::nullopt;
    // The game confirms the sound outside the cache's lock.
    const std::uint32_t code = *index | SOUND_CODE_BITS;
    if (call_game_function<std::uint32_t>(game_function::SOUND_HASH, code) != OUTSIDE_AUDIO_SOUND_HASH)
        return std::nullopt;
    return sound_reference(station_id, code);
}
