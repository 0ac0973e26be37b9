#pragma once
// Key events from the host's key thread, the per-frame KeyInput, the text the
// keys type and the names of the hot keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/abi.h"

inline constexpr std::size_t MAX_KEY_EVENTS = 64;
inline constexpr std::uint32_t REPEAT_DELAY_MS = 400;
inline constexpr std::uint32_t REPEAT_INTERVAL_MS = 60;

struct KeyEvent {
    std::uint32_t vk = 0;
    bool down = false;
};

struct KeyInput {
    std::vector<std::uint32_t> pressed;
    std::vector<std::uint32_t> held;
    // The repeating key and the monotonic instant (ns) of its next repeat.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> repeat;

    static void update(KeyInput& input);
};

// The host's key callback.
void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                            std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up);

// The events queued and not yet taken (tests).
std::vector<KeyEvent> take_key_events();

std::string typed_text(const KeyInput& input);
std::string translate_keys(const std::vector<std::uint32_t>& codes, const std::uint8_t (&state)[256],
                           std::uint64_t layout);
std::optional<std::uint32_t> parse_key_name(std::string_view text);
std::optional<std::string_view> key_name(std::uint32_t code);
