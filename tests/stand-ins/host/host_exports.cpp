// The sixteen functions the plug-in binds by name. A variant leaves one out
// with PALVOHOOK_WITHOUT_<name>, to show the plug-in a host that lacks it.
#include "platform/abi.h"
// Receives the plug-in's calls and passes them to the host modules that act on them or record
// them. Bodies run through guarded, except getGameBase, which only loads an atomic. The three draw
// functions each fill a DrawCall and add it to the current frame's group, from where the control
// interface and the frame painter read it back.
#define PALVOHOOK_HOST_API PALVO_EXPORT
#include "palvohook_host.h"

#include <string_view>

#include "frame_records.h"
#include "game.h"
#include "keys.h"
#include "log.h"
#include "natives.h"
#include "no_throw.h"
#include "script_thread.h"
#include "textures.h"

namespace {

// Null from the plug-in is treated as an empty text, since a string_view cannot be built from it.
std::string_view text_of(const char* text) {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

} // namespace

using namespace palvohook;

#ifndef PALVOHOOK_WITHOUT_scriptRegister
void PALVO_CALL scriptRegister(void* module, PalvohookScriptMain main) {
    guarded([&] { script_register(module, main); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_scriptUnregister
void PALVO_CALL scriptUnregister(void* module) {
    guarded([&] { script_unregister(module); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_scriptWait
void PALVO_CALL scriptWait(std::uint32_t ms) {
    guarded([&] { script_wait(ms); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_getGameBase
std::uint64_t PALVO_CALL getGameBase() {
    return game_base();
}
#endif

#ifndef PALVOHOOK_WITHOUT_logLine
void PALVO_CALL logLine(const char* text) {
    guarded([&] { add_log_line(text_of(text)); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_showNotification
void PALVO_CALL showNotification(const char* text) {
    guarded([&] { add_notification(text_of(text)); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_keyboardHandlerRegister
void PALVO_CALL keyboardHandlerRegister(PalvohookKeyHandler handler) {
    // A null handler or one already registered is ignored; the others are called in the order they
    // were registered.
    guarded([&] { register_key_handler(handler); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_keyboardHandlerUnregister
void PALVO_CALL keyboardHandlerUnregister(PalvohookKeyHandler handler) {
    // Waits up to 2000 ms for a running call of this handler to end, so its code is not left in
    // use. On the key thread it returns at once, or a handler removing itself would wait for its
    // own call.
    guarded([&] { unregister_key_handler(handler); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_blockGameInput
void PALVO_CALL blockGameInput(std::uint32_t what) {
    // Every call is kept, repeated values too, in the group of the frame it was made in.
    guarded([&] { record_block(what); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_drawRect
void PALVO_CALL drawRect(float x, float y, float width, float height, std::uint32_t colour) {
    guarded([&] {
        // Fields this kind does not use keep the zeros of DrawCall's initializer.
        DrawCall call;
        call.draw.kind = PALVOHOOK_DRAW_RECT;
        call.draw.x = x;
        call.draw.y = y;
        call.draw.width = width;
        call.draw.height = height;
        call.draw.colour = colour;
        record_draw(call);
    });
}
#endif

#ifndef PALVOHOOK_WITHOUT_drawText
void PALVO_CALL drawText(const char* text, float x, float y, float size, std::uint32_t colour,
                         std::int32_t alignment) {
    guarded([&] {
        DrawCall call;
        call.draw.kind = PALVOHOOK_DRAW_TEXT;
        call.draw.x = x;
        call.draw.y = y;
        call.draw.size = size;
        call.draw.colour = colour;
        call.draw.alignment = alignment;
        // Copies the characters into the record, so the plug-in may reuse its buffer after the
        // call.
        call.text = text_of(text);
        record_draw(call);
    });
}
#endif

#ifndef PALVOHOOK_WITHOUT_drawImage
void PALVO_CALL drawImage(std::int32_t texture, float x, float y, float width, float height, float alpha) {
    guarded([&] {
        DrawCall call;
        call.draw.kind = PALVOHOOK_DRAW_IMAGE;
        // Only the id is stored; the painter looks up its path later and skips the image if there
        // is none.
        call.draw.texture = texture;
        call.draw.x = x;
        call.draw.y = y;
        call.draw.width = width;
        call.draw.height = height;
        call.draw.alpha = alpha;
        record_draw(call);
    });
}
#endif

#ifndef PALVOHOOK_WITHOUT_createTexture
std::int32_t PALVO_CALL createTexture(const char* path) {
    // -1 is the fallback result, the same value palvohook_texture_id gives for a path without an
    // id.
    return guarded(std::int32_t{-1}, [&] { return create_texture(text_of(path)); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_nativeInit
void PALVO_CALL nativeInit(std::uint64_t hash) {
    guarded([&] { native_init(hash); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_nativePush64
void PALVO_CALL nativePush64(std::uint64_t value) {
    guarded([&] { native_push(value); });
}
#endif

#ifndef PALVOHOOK_WITHOUT_nativeCall
std::uint64_t* PALVO_CALL nativeCall() {
    // The fallback is a null pointer, so a caller has to check the result before reading through
    // it.
    return guarded(static_cast<std::uint64_t*>(nullptr), [] { return native_call(); });
}
#endif
