/*
 * Finds the script host's exports by name, keeps them in one table of function pointers, and wraps
 * that table for callers who cannot know whether a host is there. The first call to host_api does
 * the lookup in the loaded module, and its outcome is kept even when it is null, so the host
 * module has to be loaded before anything here is used, logging included. The wrappers fetch the
 * table on each call and do nothing, or return empty, when the host or an optional function is
 * absent.
 */
#include "host.h"

#include <array>

#include "platform/platform.h"

namespace {

// A name added here also needs a branch in load_host_api_from and a HostApi member; without the
// branch its address is looked up and dropped.
constexpr std::array<const char*, 16> HOST_FUNCTION_NAMES = {
    "scriptRegister",   "scriptUnregister",          "scriptWait",     "getGameBase",
    "logLine",          "showNotification",          "keyboardHandlerRegister",
    "keyboardHandlerUnregister", "blockGameInput",   "drawRect",       "drawText",
    "drawImage",        "createTexture",             "nativeInit",     "nativePush64",
    "nativeCall",
};

// F is deduced from the slot, so the raw address takes on whatever signature the HostApi member
// declares, and nothing verifies that the export matches it.
template <typename F>
void bind(F& slot, void* address) {
    slot = reinterpret_cast<F>(address);
}

// log calls logLine without a null test and relies on this list for it.
bool is_required(std::string_view name) {
    return name == "scriptRegister" || name == "scriptUnregister" || name == "scriptWait" || name == "logLine";
}

} // namespace

std::optional<HostApi> load_host_api_from(const std::function<void*(const char* name)>& lookup) {
    HostApi api;
    for (const char* name : HOST_FUNCTION_NAMES) {
        void* const address = lookup(name);
        // A missing optional function does not stop the loop: its slot is bound to null, which
        // users of that slot must test for.
        if (address == nullptr && is_required(name)) return std::nullopt;
        const std::string_view n = name;
        if (n == "scriptRegister") bind(api.scriptRegister, address);
        else if (n == "scriptUnregister") bind(api.scriptUnregister, address);
        else if (n == "scriptWait") bind(api.scriptWait, address);
        else if (n == "getGameBase") bind(api.getGameBase, address);
        else if (n == "logLine") bind(api.logLine, address);
        else if (n == "showNotification") bind(api.showNotification, address);
        else if (n == "keyboardHandlerRegister") bind(api.keyboardHandlerRegister, address);
        else if (n == "keyboardHandlerUnregister") bind(api.keyboardHandlerUnregister, address);
        else if (n == "blockGameInput") bind(api.blockGameInput, address);
        else if (n == "drawRect") bind(api.drawRect, address);
        else if (n == "drawText") bind(api.drawText, address);
        else if (n == "drawImage") bind(api.drawImage, address);
        else if (n == "createTexture") bind(api.createTexture, address);
        else if (n == "nativeInit") bind(api.nativeInit, address);
        else if (n == "nativePush64") bind(api.nativePush64, address);
        else if (n == "nativeCall") bind(api.nativeCall, address);
    }
    return api;
}

std::optional<HostApi> load_host_api() {
    const auto module = platform::loaded_module("PalvoHook.dll");
    if (!module) return std::nullopt;
    return load_host_api_from([&](const char* name) { return platform::module_export(*module, name); });
}

const HostApi* host_api() {
    // The once-cell: the first reader binds, every later reader sees the finished record.
    static const std::optional<HostApi> HOST_API = load_host_api();
    // The pointer leads into the static record, so callers may keep it and must not free it.
    return HOST_API ? &*HOST_API : nullptr;
}

// Without the replacement the host would stop at the first inner NUL: "a", NUL, "b" arrives as "a
// b" instead of "a".
std::string host_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\0') c = ' ';
    return out; // c_str() supplies the one NUL the host reads up to
}

void log(std::string_view message) {
    const HostApi* const host = host_api();
    if (host == nullptr) return;
    std::string line = "palvoradio: ";
    line += message;
    // The temporary string lives until logLine returns, so the pointer is good only for the length
    // of the call.
    host->logLine(host_text(line).c_str());
}

void notify(std::string_view text) {
    const HostApi* const host = host_api();
    if (host == nullptr || host->showNotification == nullptr) return;
    host->showNotification(host_text(text).c_str());
}

std::optional<std::int32_t> host_create_texture(std::string_view path) {
    const HostApi* const host = host_api();
    if (host == nullptr || host->createTexture == nullptr) return std::nullopt;
    const std::int32_t id = host->createTexture(host_text(path).c_str());
    // Negative ids count as failure; 0 is a valid texture.
    if (id < 0) return std::nullopt;
    return id;
}

void host_draw_text(std::string_view text, float x, float y, float size, std::uint32_t colour,
                    std::int32_t alignment) {
    const HostApi* const host = host_api();
    if (host == nullptr || host->drawText == nullptr) return;
    host->drawText(host_text(text).c_str(), x, y, size, colour, alignment);
}
