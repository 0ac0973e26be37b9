// The co-op exports when memory runs out: every allocation of a join or of an
// accepted part is made to fail in turn, and each call that then reports a
// refusal must leave the peer session and the co-op stations exactly as they
// were. In a process of its own: operator new is replaced here, to fail the
// n-th allocation of the calling thread from the moment it is armed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include <zlib.h>

#include "hash.h"
#include "palvoradio.h"
#include "platform/platform.h"
#include "share_offer.h"
#include "share_session.h"
#include "station.h"

namespace {

// Counts down only on the thread that arms it, so allocations on other threads go through. It
// stops at 0 instead of passing it, so from the failing allocation on each later one fails too,
// until the counter is set below 0 again. Armed with 2, two allocations succeed and the third and
// those after it throw.
thread_local long allocations_left = -1; // below 0: never fail

void* allocate(std::size_t size) {
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    // malloc may return null for a size of 0, while operator new must return a non-null pointer,
    // so an empty request takes one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The nothrow forms must report failure as null. An exception leaving a noexcept function would
// end the process, so the bad_alloc is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Blocks from the replaced operator new come from malloc, so each form of delete, sized and
// nothrow included, has to hand them to free.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace {

// Writes the lowest byte first, whatever the byte order of the machine: 1440000 is 0x15F900 and
// becomes 00 F9 15 00.
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A compressed song list of `count` songs whose titles begin with `prefix`.
std::string song_list_part(std::uint32_t count, const std::string& prefix) {
    std::string list;
    put_u32(list, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string title = prefix + " song number " + std::to_string(i);
        put_u32(list, 48000 * (30 + i));
        // The length goes into a single byte, so a title must stay under 256 bytes. The longest
        // one from the fixture, "first song number 39", takes 20.
        list += static_cast<char>(title.size());
        list += title;
        // The length of "artist" below; the two must change together.
        list += static_cast<char>(6);
        list += "artist";
    }
    // size goes in as the room available, the worst case for this input, and comes back as the
    // bytes written. The resize then cuts the unused tail, which would otherwise count in the
    // part's hash and length.
    uLongf size = compressBound(static_cast<uLong>(list.size()));
    std::string part(size, '\0');
    compress2(reinterpret_cast<Bytef*>(part.data()), &size, reinterpret_cast<const Bytef*>(list.data()),
              static_cast<uLong>(list.size()), 6);
    part.resize(size);
    return part;
}

// Numbers derived from the id keep the records apart, so values mixed up between records or fields
// show in a comparison. Id 2 gives offset 2000, offset_before 4000 and switch_at 6000.
OfferRecord record(std::uint32_t id, const std::string& name, std::uint64_t part, std::uint64_t seed) {
    OfferRecord r;
    r.id = id;
    r.name = name;
    r.logo = 0x10 + id;
    r.part = part;
    r.seed = seed;
    r.offset = 1000 * id;
    r.offset_before = 2000 * id;
    r.switch_at = 3000 * id;
    return r;
}

// What a refused call must leave as it was: the session and every co-op station.
struct StationLook {
    StationRef station;
    std::string name;
    std::optional<std::uint64_t> logo;
    SongList songs;
    // Compared as a pointer, not by content: a list rebuilt with equal values still counts as a
    // change.
    std::shared_ptr<const std::vector<std::uint64_t>> durations;
    std::uint64_t total = 0;
    std::uint64_t seed = 0;
    Timeline timeline;
    std::size_t queued = 0;
    // Written out by hand, with the timeline taken field by field, so a field added to this struct
    // is compared only once it is added here as well. Look's defaulted comparison relies on this
    // operator for its stations.
    bool operator==(const StationLook& other) const {
        return station == other.station && name == other.name && logo == other.logo && songs == other.songs &&
               durations == other.durations && total == other.total && seed == other.seed &&
               timeline.offset == other.timeline.offset && timeline.offset_before == other.timeline.offset_before &&
               timeline.switch_at == other.timeline.switch_at && queued == other.queued;
    }
};

struct Look {
    bool has_session = false;
    std::string peer_name;
    std::vector<std::uint32_t> record_ids;
    std::vector<std::string> record_names;
    std::vector<std::pair<std::uint64_t, SongList>> song_lists;
    std::vector<StationLook> stations;
    bool operator==(const Look& other) const = default;
};

Look look() {
    Look l;
    {
        // The guard ends with this block, before any station is locked below, so this function
        // doesn't hold the session lock and a station lock together.
        std::lock_guard guard(peer_session().lock);
        const std::optional<ShareSession>& session = peer_session().session;
        l.has_session = session.has_value();
        if (session) {
            l.peer_name = session->peer_name;
            for (const OfferRecord& r : session->records) {
                l.record_ids.push_back(r.id);
                l.record_names.push_back(r.name);
            }
            for (const auto& [hash, list] : session->song_lists) l.song_lists.emplace_back(hash, list);
            // Sorted by hash so that two looks compare equal whatever order the container yields
            // its entries in. The records above keep their order, so a reordering counts as a
            // change.
            std::sort(l.song_lists.begin(), l.song_lists.end());
        }
    }
    for (const StationRef& station : snapshot_remote_stations()) {
        const LockedStation locked = lock_station(*station);
        l.stations.push_back(StationLook{station, locked->name, locked->logo, locked->songs,
                                         locked->timetable.durations, locked->timetable.total, locked->seed,
                                         locked->timetable.timeline, locked->queue.size()});
    }
    return l;
}

std::uint32_t add(const std::string& part) {
    return palvoradio_add_part(hash64(part), reinterpret_cast<const std::uint8_t*>(part.data()),
                               static_cast<std::uint32_t>(part.size()));
}

std::uint64_t join(const std::string& offer, const char* peer) {
    return palvoradio_join(reinterpret_cast<const std::uint8_t*>(offer.data()), static_cast<std::uint32_t>(offer.size()),
                           peer);
}

class OutOfMemory : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvoradio-share-alloc-" + std::to_string(platform::current_process_id()));
        // Clears what an earlier process with the same id may have left, then makes the folder
        // current so that relative paths resolve inside it.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "palvoradio" / "logos");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        palvoradio_leave();
        // Moves out of the folder before deleting it, since Windows refuses to remove a process's
        // current directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    // A session of two stations, one of them with its songs and some queued audio.
    void start_session() {
        // Starts each round from no session, so nothing from the round before carries over.
        // Records 1 and 4 name the same part, which is added below; the part of record 2 is held
        // back, so a test can still deliver it.
        palvoradio_leave();
        ASSERT_EQ(join(write_offer({record(1, "One", hash64(first_), 5), record(2, "Two", hash64(second_), 6),
                                    record(4, "Four", hash64(first_), 8)},
                                   0),
                       "Sam"),
                  3u);
        ASSERT_EQ(add(first_), 1u);
        const StationRef one = snapshot_remote_stations().at(0);
        // A queue that isn't empty lets the comparison notice a refused call that drops or adds
        // audio.
        lock_station(*one)->queue.push_back_zeros(2 * 1000);
    }

    // Fails allocation 0, 1, 2, ... of `call` in turn until it succeeds; every
    // refusal on the way must have left everything as it was.
    template <typename Call>
    void fail_each_allocation(Call call) {
        // Round 0 fails the first allocation, round 1 lets one through and fails the second, and
        // so on. Once n reaches the number of allocations the call makes, nothing fails and the
        // call is taken, which ends the loop.
        for (long n = 0;; ++n) {
            start_session();
            const Look before = look();
            // Armed around the call alone: look() and the test macros allocate too, so the look
            // before is taken first and the counter is disarmed before anything is checked.
            allocations_left = n;
            const bool taken = call();
            allocations_left = -1;
            if (taken) {
                // Success in round 0 would mean that no refusal had been tested at all.
                EXPECT_GT(n, 0) << "the call allocates";
                EXPECT_FALSE(look() == before) << "the call that went through changed the session";
                return;
            }
            ASSERT_TRUE(look() == before) << "a refusal at allocation " << n << " changed the session";
            // Ends the loop if the call keeps refusing for a reason other than memory.
            ASSERT_LT(n, 100000);
        }
    }

    const std::string first_ = song_list_part(40, "first");
    const std::string second_ = song_list_part(30, "second");

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

TEST_F(OutOfMemory, ARefusedSongListPartLeavesTheSessionAsItWas) {
    // second_ belongs to record 2 and isn't yet in the session, so accepting it makes a visible
    // change, as the helper expects.
    fail_each_allocation([&] { return add(second_) == 1; });
}

TEST_F(OutOfMemory, ARefusedJoinLeavesTheSessionAsItWas) {
    // Renamed, reseeded, one record gone, one new, the peer renamed.
    const std::string offer =
        write_offer({record(2, "Two again", hash64(second_), 7), record(3, "Three", hash64(first_), 9),
                     record(1, "One", hash64(second_), 5)},
                    0);
    // The offer is built beforehand, so its own allocations aren't among those made to fail.
    // Success is 3, one for each record offered.
    fail_each_allocation([&] { return join(offer, "Alex") == 3; });
}

} // namespace
