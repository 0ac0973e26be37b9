#pragma once
// Calling convention of everything the game or the host calls, and of every
// pointer to a game or host function: the Windows x64 convention on both
// platforms, so native tests exercise the same convention as the DLL.
#if defined(_WIN32)
#define PALVO_CALL
#define PALVO_EXPORT extern "C" __declspec(dllexport)
#else
#define PALVO_CALL __attribute__((ms_abi))
#define PALVO_EXPORT extern "C" __attribute__((visibility("default")))
#endif
