// The DLL's entry point on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>

#include "plugin/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    // The thread library finds its precise wall clock through the loader on
    // its first read, which the first timed wait makes. Read it here, so that
    // no thread of ours can wait for the loader lock while it holds a lock
    // that the detach takes (the player thread parks holding its parker's).
    if (reason == DLL_PROCESS_ATTACH) static_cast<void>(std::chrono::system_clock::now());
    return dll_main(module, reason, reserved);
}
