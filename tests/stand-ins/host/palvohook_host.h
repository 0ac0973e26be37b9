#pragma once
// The sixteen functions the stand-in host exports to the plug-in, for tests
// that link the library and act as a plug-in themselves. A variant built
// without one of them does not define it.
#include <cstdint>

#include "platform/abi.h"

#ifndef PALVOHOOK_HOST_API
#define PALVOHOOK_HOST_API extern "C"
#endif

using PalvohookScriptMain = void(PALVO_CALL*)();
using PalvohookKeyHandler = void(PALVO_CALL*)(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan,
                                               std::int32_t extended, std::int32_t with_alt, std::int32_t was_down,
                                               std::int32_t is_up);

PALVOHOOK_HOST_API void PALVO_CALL scriptRegister(void* module, PalvohookScriptMain main);
PALVOHOOK_HOST_API void PALVO_CALL scriptUnregister(void* module);
PALVOHOOK_HOST_API void PALVO_CALL scriptWait(std::uint32_t ms);
PALVOHOOK_HOST_API std::uint64_t PALVO_CALL getGameBase();
PALVOHOOK_HOST_API void PALVO_CALL logLine(const char* text);
PALVOHOOK_HOST_API void PALVO_CALL showNotification(const char* text);
PALVOHOOK_HOST_API void PALVO_CALL keyboardHandlerRegister(PalvohookKeyHandler handler);
PALVOHOOK_HOST_API void PALVO_CALL keyboardHandlerUnregister(PalvohookKeyHandler handler);
PALVOHOOK_HOST_API void PALVO_CALL blockGameInput(std::uint32_t what);
PALVOHOOK_HOST_API void PALVO_CALL drawRect(float x, float y, float width, float height, std::uint32_t colour);
PALVOHOOK_HOST_API void PALVO_CALL drawText(const char* text, float x, float y, float size, std::uint32_t colour,
                                            std::int32_t alignment);
PALVOHOOK_HOST_API void PALVO_CALL drawImage(std::int32_t texture, float x, float y, float width, float height,
                                             float alpha);
PALVOHOOK_HOST_API std::int32_t PALVO_CALL createTexture(const char* path);
PALVOHOOK_HOST_API void PALVO_CALL nativeInit(std::uint64_t hash);
PALVOHOOK_HOST_API void PALVO_CALL nativePush64(std::uint64_t value);
PALVOHOOK_HOST_API std::uint64_t* PALVO_CALL nativeCall();

// The export names, in the order the plug-in looks them up.
inline constexpr const char* PALVOHOOK_EXPORT_NAMES[16] = {
    "scriptRegister", "scriptUnregister", "scriptWait",   "getGameBase",   "logLine",       "showNotification",
    "keyboardHandlerRegister", "keyboardHandlerUnregister", "blockGameInput", "drawRect", "drawText", "drawImage",
    "createTexture",  "nativeInit",       "nativePush64", "nativeCall"};
