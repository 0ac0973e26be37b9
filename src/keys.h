#pragma once
// Key events from the host's key thread, the per-frame KeyInput, the text the
// keys type and the names of the hot keys.
#include <cstdint>
#include <functional>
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

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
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

// The events queued and not yet taken, leaving the queue empty (tests).
std::vector<KeyEvent> take_key_events();

// A key state in the Windows keyboard-state format (0x80: down, 0x01: lock on).
struct KeyState {
    std::uint8_t bytes[256] = {};
};
// The key state typed_text translates with, from `held` and the Caps Lock
// state; none while Ctrl or Alt alone is down, since a shortcut types nothing.
std::optional<KeyState> typing_key_state(const KeyInput& input, bool caps_lock);

std::string typed_text(const KeyInput& input);
std::string translate_keys(const std::vector<std::uint32_t>& codes, const std::uint8_t (&state)[256],
                           std::uint64_t layout);
// translate_keys over another ToUnicodeEx (tests).
using ToUnicode = std::function<std::int32_t(std::uint32_t vk, std::uint32_t scan, const std::uint8_t (&state)[256],
                                             char16_t* buffer, std::int32_t capacity, std::uint32_t flags,
                                             std::uint64_t layout)>;
std::string translate_keys_with(const std::vector<std::uint32_t>& codes, const std::uint8_t (&state)[256],
                                std::uint64_t layout, const ToUnicode& to_unicode);

std::optional<std::uint32_t> parse_key_name(std::string_view text);
std::optional<std::string_view> key_name(std::uint32_t code);
