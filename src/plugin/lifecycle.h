#pragma once
// The loader's entry into the plug-in: attach and detach.
#include <cstdint>

inline constexpr std::uint32_t PROCESS_DETACH = 0;
inline constexpr std::uint32_t PROCESS_ATTACH = 1;
inline constexpr std::uint32_t THREAD_ATTACH = 2;
inline constexpr std::uint32_t THREAD_DETACH = 3;

// DllMain's body; the platform entry calls it. Always 1.
std::int32_t dll_main(void* module, std::uint32_t reason, void* reserved);

// The player thread's body; lowers LIVE_THREADS as its last action.
void run_player_thread();
