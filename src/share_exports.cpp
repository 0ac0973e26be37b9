// The exported C functions of the co-op interface.
#include "palvoradio.h"

#include <cstdint>

namespace {
constexpr std::uint32_t SHARE_API_VERSION = 2;
}

extern "C" uint32_t palvoradio_version(void) {
    return SHARE_API_VERSION;
}
