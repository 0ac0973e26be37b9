// The voices of a station's track: the two that play its sides, and the
// stream voice that waits until the plug-in lets it play.
#include <array>
#include <cstring>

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

// A run of an object's fields read at once: the hooks pass here on every
// fill, and each checked read of game memory is a system call.
template <std::uint64_t FIRST, std::uint64_t END>
struct Fields {
    std::array<std::uint8_t, END - FIRST> bytes{};
    bool read(std::uint64_t object) { return read_game_bytes(object + FIRST, bytes.data(), bytes.size()); }
    template <class T, std::uint64_t AT>
    T at() const {
        static_assert(AT >= FIRST && AT + sizeof(T) <= END);
        T value;
        std::memcpy(&value, bytes.data() + (AT - FIRST), sizeof value);
        return value;
    }
};
using TrackFields = Fields<track_field::POOL, track_field::VOICES + 4>;
using SideVoiceFields = Fields<voice_field::KIND, voice_field::SIDE + 1>;
using StreamVoiceFields = Fields<voice_field::STREAM, voice_field::HELD + 1>;

// Marks voice `number` of the array as side `side`; false when it is missing or of another kind.
bool mark_side(std::uint64_t voices, std::uint16_t number, std::uint8_t side) {
    if (number == NO_VOICE) return false;
    const std::uint64_t voice = voices + number * VOICE_SIZE;
    SideVoiceFields fields;
    if (!fields.read(voice)) return false;
    const auto kind = read_game_u8(fields.at<std::uint64_t, voice_field::KIND>());
    if (!kind || *kind != SIDE_VOICE_KIND) return false;
    // A voice already marked is left alone, which spares the hook a checked
    // write on each of its calls.
    if (fields.at<std::uint8_t, voice_field::SIDE>() == side) return true;
    const std::uint8_t value[1] = {side};
    return write_game_bytes(voice + voice_field::SIDE, value);
}

} // namespace

bool set_track_sides(std::uint64_t track) {
    TrackFields fields;
    const auto pools = read_game_u64(GAME_BASE.load(std::memory_order_relaxed) + game_offset::VOICE_POOLS_POINTER);
    if (!fields.read(track) || !pools) return false;
    const auto pool = fields.at<std::uint8_t, track_field::POOL>();
    const auto voices = read_game_u64(*pools + pool * VOICE_POOL_SIZE + VOICE_POOL_ARRAY);
    if (!voices) return false;
    const auto numbers = fields.at<std::uint32_t, track_field::VOICES>();
    if (!mark_side(*voices, static_cast<std::uint16_t>(numbers & 0xFFFF), 1)) return false;
    return mark_side(*voices, static_cast<std::uint16_t>(numbers >> 16), 2);
}

void clear_voice_flag(std::uint64_t track, std::uint64_t stream) {
    const auto number = read_game_u16(track + track_field::STREAM_VOICE);
    if (!number) return;
    const std::uint64_t voice = call_game_function<std::uint64_t>(game_function::VOICE_ADDRESS, *number);
    if (voice == 0) return;
    StreamVoiceFields fields;
    if (!fields.read(voice)) return;
    if (fields.at<std::uint64_t, voice_field::STREAM>() != stream || fields.at<std::uint8_t, voice_field::HELD>() == 0)
        return;
    const std::uint8_t clear[1] = {0};
    write_game_bytes(voice + voice_field::HELD, clear);
}
