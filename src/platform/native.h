#pragma once
// What each back end provides underneath the shared parts of the layer.
#include "platform.h"

namespace platform::native {
WallTime wall_clock();
std::uint64_t monotonic_nanos();
} // namespace platform::native
