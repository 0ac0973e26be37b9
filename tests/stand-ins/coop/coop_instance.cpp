/*
 * Turns a loaded plug-in library into a table of function pointers and copies its variable-length
 * results into owned containers. The pointers start null, so load_instance must succeed before the
 * readers are called. The clock and record helpers work on the bytes that offer() returns.
 */
#include "coop_instance.h"

namespace coop {
namespace {

template <typename F>
bool bind(platform::ModuleHandle module, const char* name, F& function) {
    // The cast takes the signature from F unchecked; only a missing name is detected, as null.
    function = reinterpret_cast<F>(platform::module_export(module, name));
    return function != nullptr;
}

} // namespace

std::string Instance::offer() const {
    for (;;) {
        const std::uint32_t size = list(nullptr, 0);
        std::string bytes(size, '\0');
        // Equality also catches a shrinking result: sized at 100 and filled with 80, the string
        // would otherwise keep 20 stray zero bytes.
        if (list(reinterpret_cast<std::uint8_t*>(bytes.data()), size) == size) return bytes;
    }
}

std::vector<std::uint64_t> Instance::missing_parts() const {
    for (;;) {
        const std::uint32_t count = missing(nullptr, 0);
        std::vector<std::uint64_t> hashes(count);
        if (missing(hashes.data(), count) == count) return hashes;
    }
}

std::string Instance::part_bytes(std::uint64_t hash) const {
    for (;;) {
        const std::uint32_t size = part(hash, nullptr, 0);
        std::string bytes(size, '\0');
        // Two answers of 0 give an empty string, not an error.
        if (part(hash, reinterpret_cast<std::uint8_t*>(bytes.data()), size) == size) return bytes;
    }
}

std::vector<std::uint32_t> Instance::wanted_ids() const {
    for (;;) {
        const std::uint32_t count = wanted(nullptr, 0);
        std::vector<std::uint32_t> ids(count);
        if (wanted(ids.data(), count) == count) return ids;
    }
}

std::optional<Instance> load_instance(const std::string& name, const std::filesystem::path& file) {
    const auto module = platform::load_library(file);
    if (!module) return std::nullopt;
    Instance p;
    p.name = name;
    p.module = *module;
    // The chain stops at the first export not found.
    if (bind(p.module, "palvoradio_version", p.version) && bind(p.module, "palvoradio_changes", p.changes) &&
        bind(p.module, "palvoradio_list", p.list) && bind(p.module, "palvoradio_join", p.join) &&
        bind(p.module, "palvoradio_leave", p.leave) && bind(p.module, "palvoradio_missing", p.missing) &&
        bind(p.module, "palvoradio_part", p.part) && bind(p.module, "palvoradio_add_part", p.add_part) &&
        bind(p.module, "palvoradio_wanted", p.wanted) && bind(p.module, "palvoradio_feed", p.feed) &&
        bind(p.module, "palvoradio_read", p.read))
        return p;
    // Instance has no destructor, so a failed bind must release the library here; after success it
    // stays loaded and copies share the handle.
    platform::free_library(p.module);
    return std::nullopt;
}

std::optional<std::uint64_t> offer_clock(const std::string& offer) {
    // Checked first because substr throws when the offer is shorter than the magic.
    if (offer.size() < OFFER_HEADER_BYTES) return std::nullopt;
    OfferCursor cursor{std::string_view(offer).substr(OFFER_MAGIC.size())};
    return cursor.u64();
}

std::optional<std::vector<OfferRecord>> offer_records_of(const std::string& offer) {
    const auto clock = offer_clock(offer);
    if (!clock) return std::nullopt;
    return parse_offer(offer, *clock);
}

std::optional<std::uint64_t> clock_of(const Instance& instance) {
    // Fetches a whole offer for one number, at least two list calls each time.
    return offer_clock(instance.offer());
}

bool same_record(const OfferRecord& a, const OfferRecord& b) {
    // No tolerance: offsets that differ by 1 make the records differ.
    return a.name == b.name && a.logo == b.logo && a.part == b.part && a.seed == b.seed && a.offset == b.offset &&
           a.offset_before == b.offset_before && a.switch_at == b.switch_at && a.id == b.id;
}

} // namespace coop
