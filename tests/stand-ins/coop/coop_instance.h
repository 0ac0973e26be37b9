#pragma once
// One plug-in instance as the co-op component sees it: a loaded copy of the
// library, its exports looked up by name, and the reading of what they give.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "palvoradio.h"
#include "platform/platform.h"
#include "share_offer.h"

namespace coop {

struct Instance {
    std::string name;
    platform::ModuleHandle module = nullptr;
    decltype(&palvoradio_version) version = nullptr;
    decltype(&palvoradio_changes) changes = nullptr;
    decltype(&palvoradio_list) list = nullptr;
    decltype(&palvoradio_join) join = nullptr;
    decltype(&palvoradio_leave) leave = nullptr;
    decltype(&palvoradio_missing) missing = nullptr;
    decltype(&palvoradio_part) part = nullptr;
    decltype(&palvoradio_add_part) add_part = nullptr;
    decltype(&palvoradio_wanted) wanted = nullptr;
    decltype(&palvoradio_feed) feed = nullptr;
    decltype(&palvoradio_read) read = nullptr;

    // The buffer rule: each asks again while the result grew.
    std::string offer() const;
    std::vector<std::uint64_t> missing_parts() const;
    std::string part_bytes(std::uint64_t hash) const;
    std::vector<std::uint32_t> wanted_ids() const;
};

// Loads the library file and binds the eleven exports; none when either fails.
std::optional<Instance> load_instance(const std::string& name, const std::filesystem::path& file);

// The sender clock an offer was built at.
std::optional<std::uint64_t> offer_clock(const std::string& offer);
// The offer's records read at the sender's own clock: the timelines untranslated.
std::optional<std::vector<OfferRecord>> offer_records_of(const std::string& offer);
// The instance's clock now, as its offer tells it.
std::optional<std::uint64_t> clock_of(const Instance& instance);

bool same_record(const OfferRecord& a, const OfferRecord& b);

} // namespace coop
