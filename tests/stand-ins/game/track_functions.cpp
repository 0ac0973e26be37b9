
#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

void PALVO_CALL init_track_setup(std::uint64_t setup) {
    if (probed(9, {word(setup)})) return;
    return;
}

void PALVO_CALL add_setup_category(std::uint64_t setup, std::uint32_t value) {
    if (probed(10, {word(setup), word(value)})) return;
    return;
}

void PALVO_CALL finish_track_setup(std::uint64_t setup_part) {
    if (probed(11, {word(setup_part)})) return;
    return;
}

std::uint64_t PALVO_CALL mix_group(std::uint32_t hash) {
    if (probed(12, {word(hash)})) return 0;
    return 0;
}

void PALVO_CALL create_track(std::uint64_t factory, std::uint32_t bank, std::uint64_t container, std::uint64_t setup) {
    if (probed(13, {word(factory), word(bank), word(container), word(setup)})) return;
    return;
}

std::uint64_t PALVO_CALL current_track(std::uint64_t container) {
    if (probed(14, {word(container)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL attach_stream(std::uint64_t track, std::uint64_t stream, std::uint64_t channels, std::uint64_t rate) {
    if (probed(15, {word(track), word(stream), word(channels), word(rate)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL voice_address(std::uint16_t number) {
    if (probed(16, {word(number)})) return 0;
    return 0;
}

} // namespace standin_game::behaviour
