#include "kesh/audio_hooks.h"

std::atomic<std::uint32_t> IN_HOOK{0};
std::atomic<std::uint32_t> TRACK_GENERATION{0};
std::atomic<bool> REAPPLY_RADIO{false};
