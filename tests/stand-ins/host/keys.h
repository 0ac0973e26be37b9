#pragma once
// The host's key thread: test-queued key events are handed, in order, to
// every registered handler on a thread of the host's own.
#include <cstddef>
#include <cstdint>

#include "palvohook_host.h"

namespace palvohook {

struct KeyEvent {
    std::uint32_t vk = 0;
    std::uint16_t repeats = 1;
    std::uint8_t scan = 0;
    std::int32_t extended = 0;
    std::int32_t with_alt = 0;
    std::int32_t was_down = 0;
    std::int32_t is_up = 0;
};

void register_key_handler(PalvohookKeyHandler handler);
// Once it returns no call of the handler starts, and none is running unless
// the caller is the key thread itself (or the bounded wait gave up).
void unregister_key_handler(PalvohookKeyHandler handler);

bool queue_key(const KeyEvent& event);
// As a keyboard reports them, from the keys the host knows to be down.
bool key_down(std::uint32_t vk);
bool key_up(std::uint32_t vk);
bool wait_keys_delivered(std::uint32_t timeout_ms);

std::size_t key_handler_count();
std::uint64_t key_calls();
// Forgets which keys are down and the call count.
void reset_keys();

} // namespace palvohook
