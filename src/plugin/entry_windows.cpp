// The DLL's entry point on Windows. The loader's types (HINSTANCE, DWORD,
// LPVOID and BOOL) are those of the declaration below on 64-bit Windows.
#include <chrono>
#include <cstdint>

#include "platform/abi.h"
#include "plugin/lifecycle.h"

extern "C" std::int32_t PALVO_CALL DllMain(void* module, std::uint32_t reason, void* reserved) {
    // The thread library finds its precise wall clock through the loader on
    // its first read, which the first timed wait makes. Read it here, so that
    // no thread of ours can wait for the loader lock while it holds a lock
    // that the detach takes (the player thread parks holding its parker's).
    if (reason == PROCESS_ATTACH) static_cast<void>(std::chrono::system_clock::now());
    return dll_main(module, reason, reserved);
}
