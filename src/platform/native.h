#pragma once
// What each back end provides underneath the shared parts of the layer.
#include "platform.h"

namespace platform::native {
WallTime wall_clock();
std::uint64_t monotonic_nanos();
std::size_t read_memory(std::uint64_t address, void* buffer, std::size_t size);
bool protect(std::uint64_t address, std::size_t size, Protection protection, Protection* old);
} // namespace platform::native
