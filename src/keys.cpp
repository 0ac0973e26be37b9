#include "keys.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "boundary.h"
#include "platform/platform.h"
#include "text.h"

namespace {

constexpr std::uint32_t VK_SHIFT = 0x10;
constexpr std::uint32_t VK_CONTROL = 0x11;
constexpr std::uint32_t VK_MENU = 0x12;
constexpr std::uint32_t VK_CAPITAL = 0x14;

constexpr std::uint64_t NANOS_PER_MS = 1000000;

// KEY_EVENTS: filled on the host's key thread, emptied on the script thread.
// The lock is held only for one append or one swap.
struct KeyEvents {
    std::mutex lock;
    std::vector<KeyEvent> events;
};

KeyEvents& key_events() {
    // Never destroyed: threads may still use it while the process ends.
    static KeyEvents& queue = *new KeyEvents;
    return queue;
}

struct Remap {
    std::uint32_t from;
    std::uint32_t to;
};

// Left and right modifiers fold together; the gamepad's A, B and D-pad act as
// Enter, Esc and the arrows.
constexpr std::array<Remap, 12> KEY_REMAP = {{
    {0xCB, 0x26}, {0xCC, 0x28}, {0xCD, 0x25}, {0xCE, 0x27},
    {0xC3, 0x0D}, {0xC4, 0x1B},
    {0xA0, 0x10}, {0xA1, 0x10}, {0xA2, 0x11}, {0xA3, 0x11}, {0xA4, 0x12}, {0xA5, 0x12},
}};

std::uint32_t remap(std::uint32_t code) {
    for (const Remap& pair : KEY_REMAP)
        if (pair.from == code) return pair.to;
    return code;
}

bool repeats(std::uint32_t code) {
    return code == 0x25 || code == 0x26 || code == 0x27 || code == 0x28 || code == 0x08;
}

bool contains(const std::vector<std::uint32_t>& codes, std::uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool is_text_key(std::uint32_t code) {
    return code == 0x20 || (code >= 0x30 && code <= 0x5A) || (code >= 0x60 && code <= 0x6F) ||
           (code >= 0xBA && code <= 0xC0) || (code >= 0xDB && code <= 0xDF) || code == 0xE2;
}

struct KeyNameRow {
    std::string_view name;
    std::uint32_t code;
};

// In search order.
constexpr std::array<KeyNameRow, 19> KEY_NAMES = {{
    {"PageUp", 0x21}, {"PageDown", 0x22}, {"Home", 0x24}, {"End", 0x23}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"Pause", 0x13},  {"F1", 0x70},       {"F2", 0x71},   {"F3", 0x72},  {"F4", 0x73},     {"F5", 0x74},
    {"F6", 0x75},     {"F7", 0x76},       {"F8", 0x77},   {"F9", 0x78},  {"F10", 0x79},    {"F11", 0x7A},
    {"F12", 0x7B},
}};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool eq_ascii_ignore_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace

void PALVO_CALL key_handler(std::uint32_t vk, std::uint16_t, std::uint8_t, std::int32_t, std::int32_t,
                            std::int32_t was_down, std::int32_t is_up) {
    // The keyboard's own repeats while a key stays down are never queued.
    if (is_up == 0 && was_down != 0) return;
    // The host's key thread: nothing may throw back into it.
    guarded("the key handler", "a key event is lost", [&] {
        KeyEvents& queue = key_events();
        const std::lock_guard guard(queue.lock);
        if (queue.events.size() < MAX_KEY_EVENTS) queue.events.push_back(KeyEvent{vk, is_up == 0});
    });
}

std::vector<KeyEvent> take_key_events() {
    std::vector<KeyEvent> taken;
    KeyEvents& queue = key_events();
    const std::lock_guard guard(queue.lock);
    taken.swap(queue.events);
    return taken;
}

void KeyInput::update(KeyInput& input) {
    const std::vector<KeyEvent> events = take_key_events();

    // While another process's window is in front, nothing typed there reaches the menu.
    const platform::ForegroundWindow front = platform::foreground_window();
    if (front.window == 0 || front.process_id != platform::current_process_id()) {
        input.pressed.clear();
        input.held.clear();
        input.repeat.reset();
        return;
    }

    const std::uint64_t now = platform::monotonic_nanos();
    input.pressed.clear();
    for (const KeyEvent& event : events) {
        const std::uint32_t code = remap(event.vk);
        std::erase(input.held, code);
        if (event.down) {
            input.held.push_back(code);
            input.pressed.push_back(code);
            if (repeats(code))
                input.repeat = std::pair{code, now + REPEAT_DELAY_MS * NANOS_PER_MS};
            else
                input.repeat.reset();
        } else if (input.repeat && input.repeat->first == code) {
            input.repeat.reset();
        }
    }
    if (input.repeat && now >= input.repeat->second) {
        input.pressed.push_back(input.repeat->first);
        // Counted from now: a late pass does not bring a burst of repeats.
        input.repeat->second = now + REPEAT_INTERVAL_MS * NANOS_PER_MS;
    }
}

std::optional<KeyState> typing_key_state(const KeyInput& input, bool caps_lock) {
    const bool ctrl = contains(input.held, VK_CONTROL);
    const bool alt = contains(input.held, VK_MENU);
    // Both together are how AltGr reaches Windows, so only one alone is a shortcut.
    if (ctrl != alt) return std::nullopt;
    KeyState state;
    if (contains(input.held, VK_SHIFT)) state.bytes[VK_SHIFT] = 0x80;
    if (ctrl) state.bytes[VK_CONTROL] = 0x80;
    if (alt) state.bytes[VK_MENU] = 0x80;
    if (caps_lock) state.bytes[VK_CAPITAL] = 0x01;
    return state;
}

std::string typed_text(const KeyInput& input) {
    const bool caps_lock = (platform::key_state(VK_CAPITAL) & 0x0001) != 0;
    const std::optional<KeyState> state = typing_key_state(input, caps_lock);
    if (!state) return {};
    // The layout of the window in front, which is the game's while KeyInput holds anything.
    const std::uint64_t layout = platform::keyboard_layout(platform::foreground_window().thread_id);
    return translate_keys(input.pressed, state->bytes, layout);
}

std::string translate_keys(const std::vector<std::uint32_t>& codes, const std::uint8_t (&state)[256],
                           std::uint64_t layout) {
    return translate_keys_with(codes, state, layout, platform::to_unicode);
}

std::string translate_keys_with(const std::vector<std::uint32_t>& codes, const std::uint8_t (&state)[256],
                                std::uint64_t layout, const ToUnicode& to_unicode) {
    constexpr std::int32_t CAPACITY = 4;
    // Leaves the system's keyboard state, a pending dead key included, as it is.
    constexpr std::uint32_t KEEP_KEYBOARD_STATE = 4;
    std::string text;
    for (const std::uint32_t code : codes) {
        if (!is_text_key(code)) continue;
        const std::uint32_t scan = platform::map_virtual_key(code);
        char16_t buffer[CAPACITY] = {};
        const std::int32_t result = to_unicode(code, scan, state, buffer, CAPACITY, KEEP_KEYBOARD_STATE, layout);
        // A dead key gives a negative count and types nothing by itself.
        const std::int32_t units = std::clamp(result, 0, CAPACITY);
        text += utf16_to_utf8(std::u16string_view(buffer, static_cast<std::size_t>(units)));
    }
    return text;
}

std::optional<std::uint32_t> parse_key_name(std::string_view text) {
    std::string compact;
    for (const char c : text)
        if (c != ' ' && c != '_' && c != '-') compact += c;
    for (const KeyNameRow& row : KEY_NAMES)
        if (eq_ascii_ignore_case(compact, row.name)) return row.code;
    return std::nullopt;
}

std::optional<std::string_view> key_name(std::uint32_t code) {
    for (const KeyNameRow& row : KEY_NAMES)
        if (row.code == code) return row.name;
    return std::nullopt;
}
