// The station block's PCM ring and its endless track of outside audio: the
// track that keeps the station's emitter playing the block's stream.
#include <array>
#include <bit>
#include <cstring>

#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/station_block.h"

namespace {

// The two offsets below lie inside the descriptor, which start_endless_track builds on its own
// stack and hands to the game by address.
constexpr std::size_t TRACK_DESCRIPTOR_SIZE = 320;
constexpr std::uint64_t DESCRIPTOR_CATEGORY = 0x10;
constexpr std::uint64_t DESCRIPTOR_SOUND = 0x18;
constexpr std::uint64_t STATION_CATEGORY_HASH = 0x2BE42A81;
constexpr std::uint64_t STATION_CATEGORY_KIND = 0x1C;
constexpr double ENDLESS_LENGTH = 1000000.0;

} // namespace

// False means either that the game refused the track, and then none of the block fields at the end
// is written, or that a write failed, and then the earlier ones stay written.
bool start_endless_track(std::uint64_t block) {
    alignas(16) std::array<std::uint8_t, TRACK_DESCRIPTOR_SIZE> descriptor{};
    const auto d = reinterpret_cast<std::uint64_t>(descriptor.data());
    call_game_function<void>(game_function::INIT_TRACK_DESCRIPTOR, d);
    const std::uint64_t object = call_game_function<std::uint64_t>(game_function::SOUND_OBJECT, std::uint64_t{2});
    const std::uint64_t category = call_game_function<std::uint64_t>(game_function::SOUND_CATEGORY, object,
                                                                     STATION_CATEGORY_HASH, STATION_CATEGORY_KIND);
    const std::uint64_t sound = block + block_field::SOUND_REFERENCE;
    // These two go in after INIT_TRACK_DESCRIPTOR, so that its defaults cannot replace them. The
    // sound field takes the address block + 0x900, not the 20 bytes stored there.
    std::memcpy(descriptor.data() + DESCRIPTOR_CATEGORY, &category, 8);
    std::memcpy(descriptor.data() + DESCRIPTOR_SOUND, &sound, 8);

    const std::uint64_t emitter = block + block_field::EMITTER;
    call_game_function<void>(game_function::CONSTRUCT_EMITTER, emitter);
    if (call_game_function<std::uint8_t>(game_function::ACCEPT_ENDLESS_TRACK, emitter, block, d) == 0) return false;

    // The length is a double in the block; bit_cast passes its bits unchanged through the u64
    // writer.
    const std::uint64_t length[1] = {std::bit_cast<std::uint64_t>(ENDLESS_LENGTH)};
    const std::uint64_t reference[1] = {block + block_field::TRACK_REFERENCE_TARGET};
    const std::uint32_t flags[2] = {1, 1};
    const std::uint64_t emitter_address[1] = {emitter};
    const std::uint32_t set[1] = {1};
    // The chain stops at the first failed write, so ENDLESS_TRACK_SET, the last, becomes 1 here
    // only with the other fields in place. TRACK_REFERENCE is the field on_track_dropped clears:
    // 0xB00 + 0xC0 = 0xBC0.
    return write_game_u64s(block + block_field::ENDLESS_LENGTH, length) &&
           write_game_u64s(block + block_field::TRACK_REFERENCE, reference) &&
           write_game_u32s(block + block_field::ENDLESS_FLAGS, flags) &&
           write_game_u64s(block + block_field::EMITTER_ADDRESS, emitter_address) &&
           write_game_u32s(block + block_field::ENDLESS_TRACK_SET, set);
}

// The ring shares the block's allocation from 0x1000 on, so the block needs all of
// STATION_BLOCK_SIZE, 4096 + 96000 = 100096 bytes.
void attach_ring(std::uint64_t block) {
    const std::uint64_t stream = block + block_field::STREAM;
    call_game_function<std::uint64_t>(game_function::CONSTRUCT_STREAM, stream);
    const std::uint32_t mode[1] = {1};
    write_game_u32s(block + block_field::STREAM_MODE, mode);
    call_game_function<void>(game_function::BIND_RING, stream, block + block_field::RING, std::uint64_t{RING_BYTES},
                             std::uint8_t{1}, std::uint32_t{1});
}
