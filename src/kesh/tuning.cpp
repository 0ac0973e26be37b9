/*
 * Finds the player and then the player's car through the host's native calls, and hands the
 * station's block to game functions as part of a request built on the stack. Player and car are
 * pairs of words, and a pair of zeros counts as no result. If BODY_AUDIO returns nonzero, the
 * request is applied to the output it was given; otherwise the car's radio is fetched and gets a
 * request of its own form. A true result means that a request was handed over, not that the game
 * confirmed it.
 */
#include "kesh/tuning.h"

#include <array>
#include <cstdio>

#include "host.h"
#include "kesh/blocks.h"
#include "kesh/memory.h"

namespace {

constexpr std::uint64_t SCRIPT_PLAYER = 0x6471F11FF69D8A77;
constexpr std::uint64_t SCRIPT_PLAYER_CAR = 0xE5D157829F6B52FE;
constexpr std::uint64_t SCRIPT_CAR_RADIO_ON = 0x31B01D2DA84EFE7B;

using Words = std::array<std::uint64_t, 2>;

// A script function through the host's native calls: the first two words of
// its result, zero when it gave none or the host cannot make native calls.
Words call_script(std::uint64_t hash, std::initializer_list<std::uint64_t> args) {
    const HostApi* const host = host_api();
    if (host == nullptr || host->nativeInit == nullptr || host->nativePush64 == nullptr || host->nativeCall == nullptr)
        return {0, 0};
    host->nativeInit(hash);
    // The arguments must go in between nativeInit and nativeCall, in the order of the list.
    for (const std::uint64_t arg : args) host->nativePush64(arg);
    const std::uint64_t* const result = host->nativeCall();
    if (result == nullptr) return {0, 0};
    // Copied out at once, so that no caller keeps a pointer into the host's result across the next
    // call.
    return {result[0], result[1]};
}

} // namespace

bool tune_car_radio(std::uint32_t station_id) {
    const Words player = call_script(SCRIPT_PLAYER, {});
    const Words car_words = call_script(SCRIPT_PLAYER_CAR, {player[0], player[1], 0});
    const auto block = find_station_block(station_id);
    if (!block) return false;
    // A pair is refused only when both words are zero: {0, 5} passes, {0, 0} does not.
    if ((player[0] == 0 && player[1] == 0) || (car_words[0] == 0 && car_words[1] == 0)) return false;
    // Not undone when a later step returns false.
    call_script(SCRIPT_CAR_RADIO_ON, {car_words[0], car_words[1], 1});

    // The game's values live on this stack, zero-filled, as the game's own callers keep them.
    alignas(16) std::uint64_t car[2] = {car_words[0], car_words[1]};
    const auto body = call_game_function<std::uint64_t>(game_function::CAR_BODY, reinterpret_cast<std::uint64_t>(car));
    if (body == 0) {
        log("no body found for the car");
        return false;
    }
    alignas(16) std::uint32_t kind = 0;
    call_game_function<void>(game_function::FILL_TUNE_KIND, reinterpret_cast<std::uint64_t>(&kind), std::uint64_t{8},
                             std::uint8_t{1});
    alignas(16) std::uint8_t output[16] = {};
    alignas(16) std::uint8_t buffer[64] = {};
    const auto output_address = reinterpret_cast<std::uint64_t>(output);
    const auto buffer_address = reinterpret_cast<std::uint64_t>(buffer);
    // Only one branch runs, so both kinds of request can share the buffer.
    if (call_game_function<std::uint8_t>(game_function::BODY_AUDIO, body, output_address) != 0) {
        call_game_function<void>(game_function::BUILD_TUNE_REQUEST, buffer_address, *block, kind, std::uint64_t{8});
        call_game_function<void>(game_function::APPLY_TUNE_REQUEST, output_address, buffer_address);
        return true;
    }
    const auto radio = call_game_function<std::uint64_t>(game_function::CAR_RADIO, body);
    if (radio == 0) {
        // The text takes 32 characters and the address at most 16, so 49 bytes with the terminator
        // fit.
        char line[64];
        std::snprintf(line, sizeof line, "no radio found in the car: body %llx", static_cast<unsigned long long>(body));
        log(line);
        return false;
    }
    call_game_function<void>(game_function::BUILD_RADIO_REQUEST, buffer_address, *block, kind, std::uint64_t{8},
                             std::uint8_t{0}, std::uint8_t{1});
    call_game_function<void>(game_function::APPLY_RADIO_REQUEST, radio, buffer_address, std::uint64_t{0});
    return true;
}
