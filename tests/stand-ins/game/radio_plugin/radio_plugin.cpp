// A plug-in made of the driver, for palvohook-run's own checks: at its first
// script pass with a game it makes one station block (or finds the one of
// an earlier load again through PALVORADIO_BLOCKS), hooks it and puts it on
// the radio; at its unload it leads the hooked slots into the game again
// and waits for the game's threads to leave its hooks. The variable
// RADIO_PLUGIN_MISTAKE makes it err:
//   keep_slot_25   slot 25 stays hooked at the unload
//   unlocked_fill  the ring's positions are written without the stream lock
//   setup_volume   the track setup gets another volume
//   no_reuse       a reload makes a new block instead of finding its own
#include <atomic>
#include <cstring>
#include <string>

#include "driver.h"
#include "palvohook_host.h"
#include "platform/platform.h"

namespace standin_game::testing {
namespace {

constexpr std::uint32_t STATION_ID = 0x1234;
constexpr char MAGIC[8] = {'P', 'R', 'A', 'D', 'I', 'O', '1', '0'};

struct Host {
    decltype(&scriptRegister) script_register = nullptr;
    decltype(&scriptUnregister) script_unregister = nullptr;
    decltype(&scriptWait) script_wait = nullptr;
    decltype(&getGameBase) get_game_base = nullptr;
};

Host HOST;
std::atomic<bool> STOP{false};
std::atomic<std::uint64_t> BLOCK{0};

template <typename Function>
void bind(platform::ModuleHandle module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(platform::module_export(module, name));
}

bool mistake(const char* name) {
    return platform::get_env("RADIO_PLUGIN_MISTAKE") == std::string(name);
}

// The block an earlier load made, when the variable still leads to it.
std::uint64_t earlier_block() {
    const auto text = platform::get_env("PALVORADIO_BLOCKS");
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return 0;
    const std::uint64_t block = std::stoull(*text);
    char magic[8] = {};
    if (platform::read_memory(block + 0x7F0, magic, 8) != 8 || std::memcmp(magic, MAGIC, 8) != 0) return 0;
    return block;
}

bool listed(std::uint64_t block) {
    const std::uint64_t manager = peek<std::uint64_t>(driver_game_base() + 0xAB5CDF8);
    const std::uint32_t count = peek<std::uint32_t>(manager + 0x840);
    for (std::uint32_t i = 0; i < count; ++i)
        if (peek<std::uint64_t>(manager + 0x40 + 8 * i) == block) return true;
    return false;
}

void put_station_on_radio() {
    Hooks hooks;
    hooks.lock_fill = !mistake("unlocked_fill");
    if (mistake("setup_volume")) hooks.setup_volume = -90.0f;
    std::uint64_t block = mistake("no_reuse") ? 0 : earlier_block();
    if (block == 0) {
        block = make_block(STATION_ID);
        if (block == 0) return;
        std::memcpy(reinterpret_cast<void*>(block + 0x7F0), MAGIC, 8);
        platform::set_env("PALVORADIO_BLOCKS", std::to_string(block));
    }
    hook_block(block, hooks);
    if (!listed(block)) list_blocks({block});
    BLOCK = block;
}

void PALVO_CALL script_main() {
    while (!STOP.load()) {
        const std::uint64_t block = BLOCK.load();
        if (block == 0 && HOST.get_game_base != nullptr && HOST.get_game_base() != 0) put_station_on_radio();
        // The game gives the block its slot value once it took the list; then it can play.
        if (block != 0 && peek<double>(block + 0xB80) < 0 && peek<std::uint16_t>(block + 0x8) != 0xFFFF) restart(block);
        HOST.script_wait(0);
    }
}

int MODULE_TOKEN = 0;

// Load and unload, as DllMain would do them.
struct Lifetime {
    Lifetime() {
        const auto module = platform::loaded_module("PalvoHook.dll");
        if (!module) return;
        bind(*module, "scriptRegister", HOST.script_register);
        bind(*module, "scriptUnregister", HOST.script_unregister);
        bind(*module, "scriptWait", HOST.script_wait);
        bind(*module, "getGameBase", HOST.get_game_base);
        if (HOST.script_register == nullptr || HOST.script_unregister == nullptr || HOST.script_wait == nullptr) return;
        HOST.script_register(&MODULE_TOKEN, &script_main);
    }
    ~Lifetime() {
        if (HOST.script_unregister == nullptr) return;
        STOP = true;
        HOST.script_unregister(&MODULE_TOKEN);
        if (const std::uint64_t block = BLOCK.load()) {
            const std::uint64_t game_table = driver_game_base() + 0x61DA120;
            for (const std::size_t slot : {7, 11, 25})
                if (slot != 25 || !mistake("keep_slot_25"))
                    poke<std::uint64_t>(block + 0xA00 + 8 * slot, peek<std::uint64_t>(game_table + 8 * slot));
        }
        // Game threads still inside a hook finish there before the code goes,
        // and one that read a slot before it was restored gets into its hook
        // (or the game's function) before the last look.
        for (int i = 0; i < 200 && hooks_running() != 0; ++i) platform::sleep_ms(5);
        platform::sleep_ms(100);
        for (int i = 0; i < 200 && hooks_running() != 0; ++i) platform::sleep_ms(5);
        // One that is still there keeps what the hooks read.
        if (hooks_running() == 0) release_driver_records();
    }
};

Lifetime LIFETIME;

} // namespace

std::uint64_t driver_game_base() {
    return HOST.get_game_base == nullptr ? 0 : HOST.get_game_base();
}

} // namespace standin_game::testing
