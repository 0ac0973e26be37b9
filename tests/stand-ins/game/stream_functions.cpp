
#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

void PALVO_CALL take_lock(std::uint64_t lock) {
    if (probed(17, {word(lock)})) return;
    return;
}

void PALVO_CALL release_lock(std::uint64_t lock) {
    if (probed(18, {word(lock)})) return;
    return;
}

std::uint64_t PALVO_CALL construct_stream(std::uint64_t stream) {
    if (probed(19, {word(stream)})) return 0;
    return 0;
}

void PALVO_CALL bind_ring(std::uint64_t stream, std::uint64_t ring, std::uint32_t size, std::uint8_t loop, std::uint32_t parts) {
    if (probed(20, {word(stream), word(ring), word(size), word(loop), word(parts)})) return;
    return;
}

void PALVO_CALL reset_stream(std::uint64_t stream) {
    if (probed(21, {word(stream)})) return;
    return;
}

} // namespace standin_game::behaviour
