// The driver's tuning through the game's script functions, which a test
// calls in the game directly (the host's native calls stand between them
// and a plug-in).
#include "driver.h"

#include "game_world.h"

namespace standin_game::testing {

std::uint64_t driver_game_base() {
    return game_base();
}

// Returns true once the request has been handed to the game, not once the station plays; the next
// game frame carries it out. False means no car, no body or no radio.
bool tune_car(std::uint64_t block) {
    const std::uint64_t player[2] = {0, 0};
    std::uint64_t* words = answer_native(SCRIPT_PLAYER, player, 0, nullptr);
    const std::uint64_t a[3] = {words[0], words[1], 0};
    words = answer_native(SCRIPT_PLAYER_CAR, a, 3, nullptr);
    alignas(16) std::uint64_t car[2] = {words[0], words[1]};
    if (car[0] == 0 && car[1] == 0) return false;
    const std::uint64_t on[3] = {car[0], car[1], 1};
    // Has to come before the tuning calls: without it the game records a problem and leaves the
    // car untuned.
    answer_native(SCRIPT_CAR_RADIO_ON, on, 3, nullptr);
    const std::uint64_t body = call<std::uint64_t>(22, reinterpret_cast<std::uint64_t>(car));
    if (body == 0) return false;
    alignas(16) std::uint32_t t = 0;
    call<void>(24, reinterpret_cast<std::uint64_t>(&t), std::uint64_t{8}, std::uint8_t{1});
    alignas(16) std::uint8_t output[16] = {};
    alignas(16) std::uint8_t buffer[64] = {};
    const auto out = reinterpret_cast<std::uint64_t>(output);
    const auto buf = reinterpret_cast<std::uint64_t>(buffer);
    // The low byte of function 23's answer picks the path. Nonzero means it filled the output,
    // which 26 then takes; otherwise the radio object from 27 is tuned through 28 and 29.
    if ((call<std::uint64_t>(23, body, out) & 0xFF) != 0) {
        call<std::uint64_t>(25, buf, block, t, std::uint64_t{8});
        call<void>(26, out, buf);
        return true;
    }
    const std::uint64_t radio = call<std::uint64_t>(27, body);
    if (radio == 0) return false;
    call<std::uint64_t>(28, buf, block, t, std::uint64_t{8}, std::uint8_t{0}, std::uint8_t{1});
    call<void>(29, radio, buf, std::uint64_t{0});
    return true;
}

} // namespace standin_game::testing
