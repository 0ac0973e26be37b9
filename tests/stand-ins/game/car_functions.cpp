
#include "functions.h"
#include "world.h"

namespace standin_game::behaviour {

std::uint64_t PALVO_CALL car_body(std::uint64_t car_value) {
    if (probed(22, {word(car_value)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL body_audio(std::uint64_t body, std::uint64_t output) {
    if (probed(23, {word(body), word(output)})) return 0;
    return 0;
}

void PALVO_CALL fill_tune_kind(std::uint64_t value, std::uint64_t size, std::uint8_t flag) {
    if (probed(24, {word(value), word(size), word(flag)})) return;
    return;
}

std::uint64_t PALVO_CALL build_tune_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind, std::uint64_t size) {
    if (probed(25, {word(buffer), word(station), word(kind), word(size)})) return 0;
    return 0;
}

void PALVO_CALL apply_tune_request(std::uint64_t output, std::uint64_t buffer) {
    if (probed(26, {word(output), word(buffer)})) return;
    return;
}

std::uint64_t PALVO_CALL car_radio(std::uint64_t body) {
    if (probed(27, {word(body)})) return 0;
    return 0;
}

std::uint64_t PALVO_CALL build_radio_request(std::uint64_t buffer, std::uint64_t station, std::uint32_t kind, std::uint64_t size, std::uint8_t first, std::uint8_t second) {
    if (probed(28, {word(buffer), word(station), word(kind), word(size), word(first), word(second)})) return 0;
    return 0;
}

void PALVO_CALL apply_radio_request(std::uint64_t radio, std::uint64_t buffer, std::uint64_t flags) {
    if (probed(29, {word(radio), word(buffer), word(flags)})) return;
    return;
}

} // namespace standin_game::behaviour
