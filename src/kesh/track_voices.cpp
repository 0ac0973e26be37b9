// The voices of a station's track: the two that play its sides, and the
// stream voice that waits until the plug-in lets it play.
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"

namespace {

namespace track_field {
constexpr std::uint64_t POOL = 0x7E;          // u8
constexpr std::uint64_t VOICES = 0xB4;        // u32: first voice | second << 16
constexpr std::uint64_t STREAM_VOICE = 0x108; // u16
} // namespace track_field
namespace voice_field {
constexpr std::uint64_t KIND = 0x18;   // address of the kind byte
constexpr std::uint64_t STREAM = 0x50; // the stream a stream voice plays
constexpr std::uint64_t HELD = 0x7D;   // u8
constexpr std::uint64_t SIDE = 0x1F8;  // u8
} // namespace voice_field
constexpr std::uint64_t VOICE_POOL_SIZE = 0x8AD0;
constexpr std::uint64_t VOICE_POOL_ARRAY = 0x8AB8;
constexpr std::uint64_t VOICE_SIZE = 0x260;
constexpr std::uint16_t NO_VOICE = 0xFFFF;
constexpr std::uint8_t SIDE_VOICE_KIND = 0x11;

// Marks voice `number` of the array as side `side`; false when it is missing or of another kind.
bool mark_side(std::uint64_t voices, std::uint16_t number, std::uint8_t side) {
    if (number == NO_VOICE) return false;
    const std::uint64_t voice = voices + number * VOICE_SIZE;
    const auto kind_address = read_game_u64(voice + voice_field::KIND);
    const auto kind = kind_address ? read_game_u8(*kind_address) : std::nullopt;
    if (!kind || *kind != SIDE_VOICE_KIND) return false;
    const std::uint8_t value[1] = {side};
    return write_game_bytes(voice + voice_field::SIDE, value);
}

} // namespace

bool set_track_sides(std::uint64_t track) {
    const auto pool = read_game_u8(track + track_field::POOL);
    const auto pools = read_game_u64(GAME_BASE.load(std::memory_order_relaxed) + game_offset::VOICE_POOLS_POINTER);
    if (!pool || !pools) return false;
    const auto voices = read_game_u64(*pools + *pool * VOICE_POOL_SIZE + VOICE_POOL_ARRAY);
    const auto numbers = read_game_u32(track + track_field::VOICES);
    if (!voices || !numbers) return false;
    if (!mark_side(*voices, static_cast<std::uint16_t>(*numbers & 0xFFFF), 1)) return false;
    return mark_side(*voices, static_cast<std::uint16_t>(*numbers >> 16), 2);
}

void clear_voice_flag(std::uint64_t track, std::uint64_t stream) {
    const auto number = read_game_u16(track + track_field::STREAM_VOICE);
    if (!number) return;
    const std::uint64_t voice = call_game_function<std::uint64_t>(game_function::VOICE_ADDRESS, *number);
    if (voice == 0) return;
    const auto plays = read_game_u64(voice + voice_field::STREAM);
    const auto held = read_game_u8(voice + voice_field::HELD);
    if (!plays || *plays != stream || !held || *held == 0) return;
    const std::uint8_t clear[1] = {0};
    write_game_bytes(voice + voice_field::HELD, clear);
}
