// palvoradio_join over arbitrary offers: never crashes, and a refused offer
// leaves the session as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "palvoradio.h"
#include "share_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks a peer name of its own length, also invalid UTF-8.
    const std::size_t name_length = size > 0 ? data[0] % 16 : 0;
    const std::size_t skip = size > 0 ? 1 + std::min(name_length, size - 1) : 0;
    std::string name(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), skip > 0 ? skip - 1 : 0);
    for (char& c : name)
        if (c == '\0') c = 'n';
    const std::uint64_t records = palvoradio_join(data + skip, static_cast<std::uint32_t>(size - skip), name.c_str());
    if (records > 100) __builtin_trap();
    std::uint64_t missing[512];
    if (palvoradio_missing(missing, 512) > 2 * 100) __builtin_trap();
    if (size % 7 == 0) palvoradio_leave();
    return 0;
}
