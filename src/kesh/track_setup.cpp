// Giving a station's emitter a track that plays the block's PCM stream.
#include <array>
#include <cstring>
#include <cstdio>

#include "host.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"

namespace {

// Every offset in setup_field must stay below this size, because put does not check bounds.
constexpr std::size_t TRACK_SETUP_SIZE = 1024;
constexpr std::uint64_t MIX_GROUP_HASH = 0x44E21C90;

namespace setup_field {
constexpr std::size_t VOLUME = 0x14C;
constexpr std::size_t MIX_GROUP = 0x2E0;
constexpr std::size_t PRIORITY = 0x308;
constexpr std::size_t FINISH = 0x37A;
constexpr std::size_t SLOT_VALUE = 0x384;
constexpr std::size_t SETUP_BYTE = 0x391;
constexpr std::size_t CHANNEL = 0x394;
constexpr std::size_t CHANNEL_END = 0x395;
constexpr std::size_t FLAGS = 0x396;
} // namespace setup_field

// The argument's type decides how many bytes are written, so callers spell it out:
// std::uint32_t{2} fills four bytes, std::uint8_t{0xFF} one. The copy also works at offsets that
// are not aligned for T.
template <class T>
void put(std::array<std::uint8_t, TRACK_SETUP_SIZE>& setup, std::size_t offset, T value) {
    std::memcpy(setup.data() + offset, &value, sizeof value);
}

std::uint64_t current_track(std::uint64_t emitter) {
    return call_game_function<std::uint64_t>(game_function::CURRENT_TRACK, emitter + emitter_field::TRACK_CONTAINER);
}

// Collects everything build_track needs before any lock is taken. One unreadable value or a null
// manager gives none, so a track is never started from partial values.
std::optional<TrackSetupValues> read_setup_values(std::uint64_t emitter, std::uint64_t block, std::int32_t activity) {
    const std::uint64_t base = GAME_BASE.load(std::memory_order_relaxed);
    const auto manager = read_game_u64(base + game_offset::RADIO_MANAGER_POINTER);
    const auto bank_holder = read_game_u64(emitter + emitter_field::BANK_HOLDER);
    const auto bank = bank_holder ? read_game_u32(*bank_holder + 0xC) : std::nullopt;
    const auto category_holder = read_game_u64(emitter + emitter_field::CATEGORY_HOLDER);
    const auto category = category_holder ? read_game_u32(*category_holder + 8) : std::nullopt;
    const auto slot_value = read_game_u16(block + block_field::SLOT_VALUE);
    const auto setup_byte = read_game_u8(base + game_offset::SETUP_BYTE);
    if (!manager || *manager == 0 || !bank || !category || !slot_value || !setup_byte) return std::nullopt;
    return TrackSetupValues{*manager, *bank, *category, *slot_value, *setup_byte, activity};
}

} // namespace

// Builds the track under the emitter's lock. There must be no return between taking and releasing
// it, which is why a missing track is reported only at the end.
std::optional<std::uint64_t> build_track(std::uint64_t emitter, const TrackSetupValues& values) {
    const std::uint64_t lock = emitter + emitter_field::LOCK;
    call_game_function<void>(game_function::TAKE_LOCK, lock);
    alignas(16) std::array<std::uint8_t, TRACK_SETUP_SIZE> setup{};
    const auto s = reinterpret_cast<std::uint64_t>(setup.data());
    // The game initialises the setup first; the fields below are then laid over its defaults.
    call_game_function<void>(game_function::INIT_TRACK_SETUP, s);
    put(setup, setup_field::VOLUME, -100.0f);
    put(setup, setup_field::MIX_GROUP, call_game_function<std::uint64_t>(game_function::MIX_GROUP, MIX_GROUP_HASH));
    put(setup, setup_field::PRIORITY, std::uint32_t{2});
    put(setup, setup_field::SLOT_VALUE, values.slot_value);
    put(setup, setup_field::SETUP_BYTE, values.setup_byte);
    // The sum is cut to one byte: activity 3 gives 0x5E, and activity 165 wraps round to 0.
    put(setup, setup_field::CHANNEL, static_cast<std::uint8_t>((values.activity + 0x5B) & 0xFF));
    put(setup, setup_field::CHANNEL_END, std::uint8_t{0xFF});
    // Or-ed in, so the flags set by the initialisation survive.
    setup[setup_field::FLAGS] |= 0x20;
    call_game_function<void>(game_function::ADD_SETUP_CATEGORY, s, values.category);
    call_game_function<void>(game_function::CREATE_TRACK, values.manager + manager_field::TRACK_FACTORY, values.bank,
                             emitter + emitter_field::TRACK_CONTAINER, s);
    // This works on an address inside the setup, so the buffer must outlive the creation of the
    // track.
    call_game_function<void>(game_function::FINISH_TRACK_SETUP, s + setup_field::FINISH);
    // The creation call returns nothing here, so success is read back from the emitter's track
    // container.
    const std::uint64_t track = current_track(emitter);
    if (track != 0) {
        const std::uint32_t activity[1] = {static_cast<std::uint32_t>(values.activity)};
        // The activity is recorded only for a track that exists, and still under the lock.
        write_game_u32s(emitter + emitter_field::TRACK_ACTIVITY, activity);
    }
    call_game_function<void>(game_function::RELEASE_LOCK, lock);
    if (track == 0) return std::nullopt;
    return track;
}

// Gives the emitter a track at most once per need: it leaves early without an activity (-1), in
// state 2 or when a track is already there, so repeated calls do no harm.
void setup_track(std::uint64_t emitter, std::uint64_t block, std::int32_t activity) {
    if (activity == -1) return;
    // Unlike the read_game calls, this reads the memory directly, so the emitter must be a valid
    // address.
    const auto state = std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(emitter + emitter_field::STATE))
                           .load(std::memory_order_relaxed);
    if (state == 2 || current_track(emitter) != 0) return;
    const auto id = read_game_u32(block + block_field::STATION_ID);
    const auto values = read_setup_values(emitter, block, activity);
    if (!id || !values) return;
    const auto track = build_track(emitter, *values);
    if (!track) return;

    // The number is taken only after the track was built, so failed attempts use none up.
    // fetch_add returns the old value: with the counter at 4, this track gets 5.
    const std::uint32_t generation = TRACK_GENERATION.fetch_add(1) + 1;
    const std::uint64_t stream = block + block_field::STREAM;
    // The reset comes before the stream is attached and the ring filled, so the new track does not
    // start on the previous one's stream state.
    call_game_function<void>(game_function::RESET_STREAM, stream);
    const std::uint32_t stored[1] = {generation};
    write_game_u32s(block + block_field::TRACK_GENERATION, stored);
    // Neither this result nor the attach result stops the setup; both only show up in the log
    // line.
    const bool sides = set_track_sides(*track);
    const bool attached = call_game_function<std::uint8_t>(game_function::ATTACH_STREAM, *track, stream,
                                                           std::uint64_t{2}, std::uint64_t{48000}) != 0;
    fill_ring(block);
    // The longest line has 69 characters and the NUL, so 96 bytes hold it.
    char line[96];
    std::snprintf(line, sizeof line, "sound %u for station %08x attached %s, sides set %s", generation, *id,
                  attached ? "true" : "false", sides ? "true" : "false");
    log(line);
}
