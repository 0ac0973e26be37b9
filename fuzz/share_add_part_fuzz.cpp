// palvoradio_add_part over arbitrary parts, with a session whose record names
// the part's hash, so that the inflation and the song-list reading are
// reached. Run with -rss_limit_mb=2048: a part inflates to 64 MiB at most.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hash.h"
#include "palvoradio.h"
#include "share_offer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view part(reinterpret_cast<const char*>(data), size);
    const std::uint64_t hash = hash64(part);
    OfferRecord record;
    record.id = 7;
    record.name = "Fuzz";
    record.logo = hash;
    record.part = hash;
    const std::string offer = write_offer({record}, 0);
    palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()), "");
    const std::uint32_t taken = palvoradio_add_part(hash, data, static_cast<std::uint32_t>(size));
    if (taken > 1) __builtin_trap();
    // A part under another hash is never taken.
    if (palvoradio_add_part(hash ^ 1, data, static_cast<std::uint32_t>(size)) != 0) __builtin_trap();
    return 0;
}
