#pragma once
// The stop flag and the count of the plug-in's own running threads.
#include <atomic>
#include <cstdint>

// STOP: set once at unload, never cleared; every loop of the plug-in watches it.
extern std::atomic<bool> STOP;
// LIVE_THREADS: raised right before a thread starts, lowered as its body's last action.
extern std::atomic<std::uint32_t> LIVE_THREADS;
