#pragma once
// The stop flag and the count of the plug-in's own running threads.
#include <atomic>
#include <cstdint>

// STOP: set once at unload, never cleared; every loop of the plug-in watches it.
extern std::atomic<bool> STOP;
// LIVE_THREADS: raised right before a thread starts, lowered as its body's last action.
extern std::atomic<std::uint32_t> LIVE_THREADS;
// KEPT_LOADED: set when an unload kept the module in memory for threads still
// inside its code. The loader may attach that same copy again later, with its
// stop flag set and its threads gone: it then stays inert.
extern std::atomic<bool> KEPT_LOADED;
