// A plug-in library for palvohook-run's own test: it finds the host the way
// the real plug-in does (the already loaded module "PalvoHook.dll", looked
// up by export name), registers a script main at load, logs what it sees,
// and at unload stops main and reports whether scriptUnregister waited.
#include <atomic>
#include <cstdint>
#include <string>

#include "palvohook_host.h"
#include "platform/platform.h"

namespace {

struct Host {
    decltype(&scriptRegister) script_register = nullptr;
    decltype(&scriptUnregister) script_unregister = nullptr;
    decltype(&scriptWait) script_wait = nullptr;
    decltype(&getGameBase) get_game_base = nullptr;
    decltype(&logLine) log_line = nullptr;
};

template <typename Function>
void bind(platform::ModuleHandle module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(platform::module_export(module, name));
}

Host find_host() {
    Host host;
    const auto module = platform::loaded_module("PalvoHook.dll");
    if (!module) return host;
    bind(*module, "scriptRegister", host.script_register);
    bind(*module, "scriptUnregister", host.script_unregister);
    bind(*module, "scriptWait", host.script_wait);
    bind(*module, "getGameBase", host.get_game_base);
    bind(*module, "logLine", host.log_line);
    return host;
}

constexpr int LOGGED_PASSES = 5;

Host HOST;
int MODULE_TOKEN = 0;
std::atomic<bool> STOP{false};
std::atomic<bool> MAIN_RETURNED{false};

void log(const std::string& line) {
    if (HOST.log_line != nullptr) HOST.log_line(line.c_str());
}

void PALVO_CALL script_main() {
    log("fake: game base " + std::to_string(HOST.get_game_base != nullptr ? HOST.get_game_base() : 0));
    for (int pass = 1;; ++pass) {
        HOST.script_wait(0);
        if (STOP) break;
        if (pass <= LOGGED_PASSES) log("fake: pass " + std::to_string(pass));
    }
    log("fake: main returns");
    MAIN_RETURNED = true;
}

// Load and unload, as DllMain would do them (static objects are built and
// destroyed there, under the loader lock).
struct Lifetime {
    Lifetime() {
        HOST = find_host();
        if (HOST.script_register == nullptr || HOST.script_unregister == nullptr || HOST.script_wait == nullptr)
            return;
        log("fake: loaded");
        HOST.script_register(&MODULE_TOKEN, script_main);
    }
    ~Lifetime() {
        if (HOST.script_unregister == nullptr) return;
        STOP = true;
        HOST.script_unregister(&MODULE_TOKEN);
        log(MAIN_RETURNED ? "fake: unloaded after main returned" : "fake: unloaded while main still runs");
    }
};

Lifetime LIFETIME;

} // namespace
