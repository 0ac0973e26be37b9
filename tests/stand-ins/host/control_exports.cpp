// The C control interface of palvohook_control.h over the host's records.
#include "platform/abi.h"
// Lets a C caller drive the host and read back what it recorded. The functions hold no state of
// their own: they turn C arguments into the C++ ones, call the host module that owns the data and
// turn the answer back, with bool as 1 or 0 and a missing text or value mostly as -1. Most run
// their body through guarded, whose first argument, where there is one, is the fallback result.
// Draws and input blocks come from the frame records, which the host's own exports fill.
#define PALVOHOOK_CONTROL_API PALVO_EXPORT
#include "palvohook_control.h"

#include <string_view>

#include "copy_text.h"
#include "frame_picture.h"
#include "frame_records.h"
#include "game.h"
#include "keys.h"
#include "log.h"
#include "natives.h"
#include "no_throw.h"
#include "script_thread.h"
#include "textures.h"

using namespace palvohook;

namespace {

// A string_view must not be built from a null pointer, so null becomes an empty view; the
// functions called cannot tell it from "".
std::string_view text_of(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

} // namespace

void palvohook_reset(void) {
    // Registered key handlers and events still queued survive this: reset_keys clears only the
    // held keys and the call count.
    guarded([] {
        reset_log();
        reset_frame_records();
        reset_textures();
        reset_natives();
        reset_keys();
        reset_script_settings();
        set_game_base(0);
    });
}

void palvohook_set_game_base(uint64_t base) {
    set_game_base(base);
}

void palvohook_set_frame_rate(uint32_t per_second) {
    guarded([&] { set_frame_rate(per_second); });
}

int palvohook_step_frames(uint32_t count, uint32_t timeout_ms) {
    return guarded(0, [&] { return step_frames(count, timeout_ms) ? 1 : 0; });
}

uint64_t palvohook_frame(void) {
    return guarded(std::uint64_t{0}, [] { return current_frame(); });
}

void palvohook_script_state(PalvohookScriptState* out) {
    if (out == nullptr) return;
    *out = guarded(PalvohookScriptState{}, [] { return script_state(); });
}

int palvohook_module_script_state(const void* module, PalvohookScriptState* out) {
    return guarded(0, [&] {
        const auto state = module_script_state(module);
        // The out record is filled even when the result is 0: a module without a state gets the
        // counts alone.
        if (out != nullptr) *out = state.value_or(script_state_counts());
        return state ? 1 : 0;
    });
}

void palvohook_set_unregister_timeout(uint32_t ms) {
    guarded([&] { set_unregister_timeout(ms); });
}

void palvohook_set_pass_hook(PalvohookPassHook hook, void* user) {
    guarded([&] { set_pass_hook(hook, user); });
}

int palvohook_key_event(uint32_t vk, uint16_t repeats, uint8_t scan, int32_t extended, int32_t with_alt,
                        int32_t was_down, int32_t is_up) {
    // The braces fill KeyEvent by position, so this order must match its fields. The event is
    // queued as given and the set of held keys stays as it was.
    return guarded(0, [&] { return queue_key({vk, repeats, scan, extended, with_alt, was_down, is_up}) ? 1 : 0; });
}

int palvohook_key_down(uint32_t vk) {
    // Marks the key as held, so a second press without a release reports was_down as 1.
    return guarded(0, [&] { return key_down(vk) ? 1 : 0; });
}

int palvohook_key_up(uint32_t vk) {
    // The key leaves the held set before Alt is looked up: releasing the only held Alt reports
    // with_alt as 0.
    return guarded(0, [&] { return key_up(vk) ? 1 : 0; });
}

int palvohook_wait_keys_delivered(uint32_t timeout_ms) {
    // Gives 1 once the queue is empty and no event is still being handed out. Called from inside a
    // key handler it can only time out, since that handler's own event still counts as being
    // delivered.
    return guarded(0, [&] { return wait_keys_delivered(timeout_ms) ? 1 : 0; });
}

size_t palvohook_key_handler_count(void) {
    return guarded(std::size_t{0}, [] { return key_handler_count(); });
}

uint64_t palvohook_key_calls(void) {
    // Counts handler calls, not events: one event handed to two handlers adds 2.
    return guarded(std::uint64_t{0}, [] { return key_calls(); });
}

size_t palvohook_log_count(void) {
    return guarded(std::size_t{0}, [] { return log_count(); });
}

size_t palvohook_held_log_lines(void) {
    return guarded(std::size_t{0}, [] { return held_log_lines(); });
}

int palvohook_log_line(size_t index, char* buffer, size_t capacity) {
    // The result is the full length, so a result of at least capacity means a cut text: 5
    // characters into a buffer of 4 store 3 and the terminator, and return 5. A null buffer just
    // asks for the length.
    return guarded(-1, [&] { return copy_text(log_line(index), buffer, capacity); });
}

int palvohook_set_log_file(const char* path) {
    return guarded(0, [&] { return set_log_file(text_of(path)) ? 1 : 0; });
}

size_t palvohook_notification_count(void) {
    return guarded(std::size_t{0}, [] { return notification_count(); });
}

int palvohook_notification(size_t index, char* buffer, size_t capacity) {
    return guarded(-1, [&] { return copy_text(notification(index), buffer, capacity); });
}

size_t palvohook_draw_count(int frame) {
    // The argument selects the current or the completed group and is not a frame number; another
    // value gives 0.
    return guarded(std::size_t{0}, [&] { return draw_count(frame); });
}

int palvohook_draw_call(int frame, size_t index, PalvohookDraw* out) {
    return guarded(0, [&] {
        const auto call = draw_call(frame, index);
        // The index may be gone even after a count that covered it, because the groups move on
        // with the frames.
        if (!call) return 0;
        if (out != nullptr) *out = call->draw;
        return 1;
    });
}

int palvohook_draw_text(int frame, size_t index, char* buffer, size_t capacity) {
    return guarded(-1, [&] {
        const auto call = draw_call(frame, index);
        // Wrapping the text keeps two cases apart: a rectangle or image has an empty text and
        // gives 0, a missing call gives -1.
        return copy_text(call ? std::optional(call->text) : std::nullopt, buffer, capacity);
    });
}

size_t palvohook_block_count(int frame) {
    return guarded(std::size_t{0}, [&] { return block_count(frame); });
}

int64_t palvohook_block_value(int frame, size_t index) {
    return guarded(std::int64_t{-1}, [&] {
        const auto value = block_value(frame, index);
        // The 64-bit result leaves -1 free for "no such block": a recorded 0xFFFFFFFF comes back
        // as 4294967295.
        return value ? static_cast<std::int64_t>(*value) : std::int64_t{-1};
    });
}

void palvohook_texture_fail(const char* path) {
    guarded([&] { make_texture_fail(text_of(path)); });
}

int32_t palvohook_texture_id(const char* path) {
    return guarded(std::int32_t{-1}, [&] { return texture_id(text_of(path)).value_or(-1); });
}

int palvohook_texture_path(int32_t id, char* buffer, size_t capacity) {
    return guarded(-1, [&] { return copy_text(texture_path(id), buffer, capacity); });
}

size_t palvohook_texture_call_count(void) {
    return guarded(std::size_t{0}, [] { return texture_call_count(); });
}

int palvohook_texture_call(size_t index, char* buffer, size_t capacity, int32_t* result) {
    return guarded(-1, [&] {
        const auto call = texture_call(index);
        // Written only for a call that exists; otherwise the caller's variable keeps its old
        // value.
        if (call && result != nullptr) *result = call->result;
        return copy_text(call ? std::optional(call->path) : std::nullopt, buffer, capacity);
    });
}

void palvohook_set_native(uint64_t hash, PalvohookNative function, void* user) {
    guarded([&] { set_native(hash, function, user); });
}

size_t palvohook_native_call_count(void) {
    return guarded(std::size_t{0}, [] { return native_call_count(); });
}

int palvohook_native_call(size_t index, uint64_t* hash, uint64_t* args, size_t capacity) {
    return guarded(-1, [&] {
        const auto call = native_call_at(index);
        if (!call) return -1;
        if (hash != nullptr) *hash = call->hash;
        // Copies no more than fit but returns the full count below: 5 arguments with a capacity of
        // 3 store 3 and return 5.
        for (std::size_t i = 0; i < call->args.size() && i < capacity && args != nullptr; ++i) args[i] = call->args[i];
        return static_cast<int>(call->args.size());
    });
}

int palvohook_frame_png(int frame, const char* path, uint32_t width, uint32_t height, const char* font) {
    return guarded(0, [&] {
        // A size too big for int turns negative in the cast, and write_frame_png refuses it.
        return write_frame_png(frame, std::string(text_of(path)), static_cast<int>(width), static_cast<int>(height),
                               std::string(text_of(font)))
                   ? 1
                   : 0;
    });
}
