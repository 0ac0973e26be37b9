// The exported C functions of the co-op interface: each checks its pointers,
// calls one operation and copies the result by the buffer rule. Nothing
// crosses the C boundary but the result: an internal failure is a 0.
#include "palvoradio.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "share_offer.h"
#include "share_parts.h"
#include "share_session.h"
#include "share_stations.h"
#include "station.h"
#include "station_audio.h"
#include "utf8_lossy.h"

namespace {

constexpr std::uint32_t SHARE_API_VERSION = 2;

// The full size is the result; the data goes to dst only when it fits.
template <typename T>
std::uint32_t copy_by_buffer_rule(const T* data, std::size_t count, T* dst, std::uint32_t cap) {
    // `cap` counts elements, not bytes. With 3 hashes and a cap of 2 nothing is copied and 3 comes
    // back, which tells the caller how large a buffer to bring. The test for zero keeps an empty
    // vector's pointer, which may be null, out of memcpy.
    if (dst != nullptr && count <= cap && count > 0) std::memcpy(dst, data, count * sizeof(T));
    return static_cast<std::uint32_t>(count);
}

// An exception must not unwind into the C caller, so whatever `body` throws, a failed allocation
// included, ends here as `failed`.
template <typename R, typename F>
R guarded(R failed, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

// A view of the caller's memory, not a copy: `data` must stay readable for `len` bytes during the
// call.
std::string_view bytes_at(const void* data, std::uint32_t len) {
    return std::string_view(static_cast<const char*>(data), len);
}

} // namespace

extern "C" uint32_t palvoradio_version(void) {
    return SHARE_API_VERSION;
}

extern "C" uint32_t palvoradio_changes(void) {
    return CHANGES.load();
}

// Each call builds the offer anew, so its size can change between the call that asks for it and
// the one that fetches the bytes. The result has to be compared with `cap` both times.
extern "C" uint32_t palvoradio_list(uint8_t* dst, uint32_t cap) {
    return guarded<std::uint32_t>(0, [&] {
        const std::string offer = build_offer();
        return copy_by_buffer_rule(reinterpret_cast<const std::uint8_t*>(offer.data()), offer.size(), dst, cap);
    });
}

extern "C" uint64_t palvoradio_join(const uint8_t* offer, uint32_t len, const char* peer_name) {
    if (offer == nullptr || peer_name == nullptr) return 0;
    return guarded<std::uint64_t>(0, [&] {
        const std::string name = utf8_lossy(std::string_view(peer_name));
        return join_peer(bytes_at(offer, len), name);
    });
}

extern "C" void palvoradio_leave(void) {
    // guarded has to return a value, so the lambda gives a 0 that is dropped.
    guarded<int>(0, [] {
        leave_peer();
        return 0;
    });
}

// More than a query: list_missing_parts holds the session's lock and may also ask the worker for
// logo textures.
extern "C" uint32_t palvoradio_missing(uint64_t* dst, uint32_t cap) {
    return guarded<std::uint32_t>(0, [&] {
        const std::vector<std::uint64_t> missing = list_missing_parts();
        return copy_by_buffer_rule(missing.data(), missing.size(), dst, cap);
    });
}

extern "C" uint32_t palvoradio_part(uint64_t hash, uint8_t* dst, uint32_t cap) {
    return guarded<std::uint32_t>(0, [&] {
        const std::optional<std::string> part = serve_part(hash);
        // Sharing turned off, a hash that no local station has and a logo file that cannot be read
        // all give the same 0.
        if (!part) return std::uint32_t{0};
        return copy_by_buffer_rule(reinterpret_cast<const std::uint8_t*>(part->data()), part->size(), dst, cap);
    });
}

extern "C" uint32_t palvoradio_add_part(uint64_t hash, const uint8_t* data, uint32_t len) {
    if (data == nullptr) return 0;
    return guarded<std::uint32_t>(0, [&] { return add_part(hash, bytes_at(data, len)) ? 1u : 0u; });
}

extern "C" uint32_t palvoradio_wanted(uint32_t* dst, uint32_t cap) {
    return guarded<std::uint32_t>(0, [&] {
        const std::vector<std::uint32_t> wanted = collect_wanted_ids(snapshot_remote_stations());
        return copy_by_buffer_rule(wanted.data(), wanted.size(), dst, cap);
    });
}

// The live audio path: station lists and one station's mutex, never PEER_SESSION.
extern "C" uint32_t palvoradio_feed(uint32_t station, const int16_t* samples, uint32_t frames) {
    return guarded<std::uint32_t>(0, [&] {
        const StationRef found = find_station(station);
        if (!found || samples == nullptr) return std::uint32_t{0};
        // Two samples make a frame. The product is formed in 64 bits, since 2^31 frames would wrap
        // to 0 in 32. The result is all the frames or none.
        return feed_station(*found, samples, 2 * std::uint64_t{frames}) ? frames : 0u;
    });
}

// `*pos` is both input and output: the read starts from it and the next position replaces it. A
// refused or failed call leaves it as it was.
extern "C" uint64_t palvoradio_read(uint32_t station, int16_t* dst, uint32_t frames, uint64_t* pos) {
    return guarded<std::uint64_t>(0, [&] {
        const StationRef found = find_station(station);
        if (!found || !found->local || pos == nullptr || dst == nullptr) return std::uint64_t{0};
        if (!current_settings()->share) return std::uint64_t{0};
        // Comes after the checks, so a refused call does not mark the station.
        mark_listened(*found);
        const StationRead read = read_station(*found, *pos, dst, 2 * std::uint64_t{frames});
        *pos = read.next_position;
        return read.frames;
    });
}
