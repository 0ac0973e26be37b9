// The DLL's entry point on Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    return dll_main(module, reason, reserved);
}
