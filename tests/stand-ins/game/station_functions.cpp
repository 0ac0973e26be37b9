
#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

void PALVO_CALL construct_station(std::uint64_t block, std::uint64_t layout) {
    if (probed(0, {word(block), word(layout)})) return;
    return;
}

void PALVO_CALL finish_station(std::uint64_t block) {
    if (probed(1, {word(block)})) return;
    return;
}

void PALVO_CALL construct_emitter(std::uint64_t emitter) {
    if (probed(2, {word(emitter)})) return;
    return;
}

std::uint64_t PALVO_CALL accept_endless_track(std::uint64_t emitter, std::uint64_t block, std::uint64_t descriptor) {
    if (probed(3, {word(emitter), word(block), word(descriptor)})) return 0;
    return 0;
}

void PALVO_CALL restart_emitter(std::uint64_t emitter, double position) {
    if (probed(4, {word(emitter), word(position)})) return;
    return;
}

void PALVO_CALL init_track_descriptor(std::uint64_t descriptor) {
    if (probed(5, {word(descriptor)})) return;
    return;
}

std::uint64_t PALVO_CALL sound_object(std::int32_t which) {
    if (probed(6, {word(which)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL sound_category(std::uint64_t object, std::uint32_t hash, std::uint32_t kind) {
    if (probed(7, {word(object), word(hash), word(kind)})) return 0;
    return 0;
}

std::uint32_t PALVO_CALL sound_hash(std::uint32_t code) {
    if (probed(8, {word(code)})) return 0;
    return 0;
}

} // namespace standin_game::behaviour
