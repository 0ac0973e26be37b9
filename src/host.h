#pragma once
// The binding to the script host PalvoHook.dll: its sixteen functions, bound
// once, and the wrappers every other component uses to log, notify, create
// textures and draw text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/abi.h"

using ScriptMain = void(PALVO_CALL*)();
using KeyHandler = void(PALVO_CALL*)(std::uint32_t vk, std::uint16_t repeats, std::uint8_t scan, std::int32_t extended,
                                      std::int32_t with_alt, std::int32_t was_down, std::int32_t is_up);

struct HostApi {
    void(PALVO_CALL* scriptRegister)(void* module, ScriptMain main) = nullptr;
    void(PALVO_CALL* scriptUnregister)(void* module) = nullptr;
    void(PALVO_CALL* scriptWait)(std::uint32_t ms) = nullptr;
    void(PALVO_CALL* logLine)(const char* text) = nullptr;
    std::uint64_t(PALVO_CALL* getGameBase)() = nullptr;
    void(PALVO_CALL* showNotification)(const char* text) = nullptr;
    void(PALVO_CALL* keyboardHandlerRegister)(KeyHandler handler) = nullptr;
    void(PALVO_CALL* keyboardHandlerUnregister)(KeyHandler handler) = nullptr;
    void(PALVO_CALL* blockGameInput)(std::uint32_t what) = nullptr;
    void(PALVO_CALL* drawRect)(float x, float y, float width, float height, std::uint32_t colour) = nullptr;
    void(PALVO_CALL* drawText)(const char* text, float x, float y, float size, std::uint32_t colour,
                               std::int32_t alignment) = nullptr;
    void(PALVO_CALL* drawImage)(std::int32_t texture, float x, float y, float width, float height,
                                float alpha) = nullptr;
    std::int32_t(PALVO_CALL* createTexture)(const char* path) = nullptr;
    void(PALVO_CALL* nativeInit)(std::uint64_t hash) = nullptr;
    void(PALVO_CALL* nativePush64)(std::uint64_t value) = nullptr;
    std::uint64_t*(PALVO_CALL* nativeCall)() = nullptr;
};

// Binds the host through a lookup of export names (the real one asks the
// loaded module "PalvoHook.dll"); empty when a required function is missing.
std::optional<HostApi> load_host_api_from(const std::function<void*(const char* name)>& lookup);
std::optional<HostApi> load_host_api();

// HOST_API: bound at first use, never changed afterwards. Null: no host.
const HostApi* host_api();

// A text as the host takes it: NUL bytes become spaces, one NUL appended.
std::string host_text(std::string_view text);

void log(std::string_view message);
void notify(std::string_view text);
std::optional<std::int32_t> host_create_texture(std::string_view path);
void host_draw_text(std::string_view text, float x, float y, float size, std::uint32_t colour, std::int32_t alignment);
