// The image's memory: one reservation per process, reused by every image,
// with the code, the data pages and a heap for the game's objects committed
// inside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "functions.h"
#include "platform/platform.h"
#include "populate.h"
#include "stubs.h"
#include "world.h"

namespace standin_game {
namespace {

// Builds and tears down an imitation game image inside this process. Creating one reserves the
// address range once, writes stub code into writable pages, lets populate_world fill the data and
// heap, makes the code executable and only then publishes the World pointer. Destroying it takes
// the pointer back and makes the pages inaccessible. Call probes and function address lookups go
// through that pointer and give false, zero or empty results while it is null. IMAGE_LOCK covers
// creation and destruction, HEAP_LOCK the heap positions, and each world's own mutex its lists.
constexpr std::uint64_t PAGE = 0x1000;
constexpr std::uint64_t IMAGE_SPAN = 0xAC00000;
constexpr std::uint64_t HEAP_SPAN = 0x4000000;
// The tail of the heap is never committed: an address there cannot be read.
constexpr std::uint64_t HEAP_GUARD = 0x100000;
constexpr std::uint64_t HEAP_CHUNK = 0x10000;

// The address outlives destroy_game_image, so each later image gets the same base; only the
// committed list is emptied.
struct Reservation {
    std::uint64_t address = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> committed; // protected none again on destroy
};

std::mutex IMAGE_LOCK; // creation and destruction
Reservation RESERVATION;
// Owns the current world as a raw pointer until destroy_game_image hands it to RETIRED.
std::atomic<World*> WORLD{nullptr};
std::vector<std::unique_ptr<World>> RETIRED;

std::mutex HEAP_LOCK;
// First free heap address. It only moves forward until create_game_image resets it; single objects
// are not freed.
std::uint64_t HEAP_NEXT = 0;
std::uint64_t HEAP_COMMITTED = 0;

// Sets the protection separately because the range may hold pages an earlier image committed and
// release_pages left at none. The range is recorded only when both steps succeed.
bool commit_range(std::uint64_t address, std::size_t size, platform::Protection protection) {
    if (!platform::commit(address, size, protection)) return false;
    if (!platform::protect(address, size, protection)) return false;
    RESERVATION.committed.emplace_back(address, size);
    return true;
}

bool ensure_reservation() {
    if (RESERVATION.address != 0) return true;
    RESERVATION.address = platform::reserve(IMAGE_SPAN + HEAP_SPAN);
    return RESERVATION.address != 0;
}

// The pages keep their old content and only lose access, which is why later users fill them again
// before use.
void release_pages() {
    for (const auto& [address, size] : RESERVATION.committed)
        platform::protect(address, size, platform::Protection::none);
    RESERVATION.committed.clear();
}

struct CodeBlock {
    std::uint64_t offset = 0;
    Stub stub;
    std::uint64_t target = 0;
};

// Any code that is neither in the table nor one of the two lookups falls through to the loader, so
// callers check against CODE_COUNT first.
std::uint64_t code_offset(std::size_t code) {
    return code < GAME_FUNCTION_COUNT ? GAME_FUNCTIONS[code].offset
           : code == TEXT_LOOKUP      ? TEXT_LOOKUP_OFFSET
           : code == TEXTURE_LOOKUP   ? TEXTURE_LOOKUP_OFFSET
                                      : TEXTURE_LOADER_OFFSET;
}

std::vector<std::uint8_t> expected_prologue(std::size_t code) {
    const auto bytes = [](const auto& array) { return std::vector<std::uint8_t>(array.begin(), array.end()); };
    return code < GAME_FUNCTION_COUNT ? bytes(GAME_FUNCTIONS[code].expected)
           : code == TEXT_LOOKUP      ? bytes(TEXT_LOOKUP_PROLOGUE)
           : code == TEXTURE_LOOKUP   ? bytes(TEXTURE_LOOKUP_PROLOGUE)
                                      : bytes(TEXTURE_LOADER_PROLOGUE);
}

std::vector<CodeBlock> code_blocks(const GameFaults& faults) {
    std::vector<CodeBlock> blocks;
    for (std::size_t code = 0; code < CODE_COUNT; ++code) {
        const std::uint64_t offset = code_offset(code);
        CodeBlock block{offset, stub_for(code), behaviour::address_of(code)};
        if (faults.different_function == code) {
            // Another build: the last byte of the checked prologue differs,
            // and the function must not be called (it traps).
            std::vector<std::uint8_t> bytes = expected_prologue(code);
            // Changes the byte whatever it was: 0x48 becomes 0xCC, while 0xCC becomes 0x90.
            bytes.back() = bytes.back() == 0xCC ? 0x90 : 0xCC;
            bytes.resize(bytes.size() + 8, 0xCC);
            block.stub = Stub{bytes, {}};
        }
        blocks.push_back(std::move(block));
    }
    // populate_world works out the same slot addresses for the vtables, so offset and stride must
    // agree there.
    for (std::size_t slot = 0; slot < EMITTER_VTABLE_SLOTS; ++slot)
        blocks.push_back({EMITTER_SLOT_CODE_OFFSET + SLOT_CODE_STRIDE * slot, jump_stub(),
                          behaviour::emitter_slot_address(slot)});
    for (std::size_t slot = 0; slot < TEXT_ENTRY_SLOTS; ++slot)
        blocks.push_back({TEXT_ENTRY_SLOT_CODE_OFFSET + SLOT_CODE_STRIDE * slot, jump_stub(),
                          behaviour::text_entry_slot_address(slot)});
    // A bare x86 return. It lists no target positions, so the 0 is never written into the code.
    blocks.push_back({CALL_TARGET_OF_FUNCTION_22, Stub{{0xC3}, {}}, 0});
    return blocks;
}

// Writes the code; the pages stay writable until protect_code.
bool write_code(std::uint64_t base, const std::vector<CodeBlock>& blocks, std::set<std::uint64_t>& pages) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const CodeBlock& block : blocks) {
        const std::uint64_t from = base + block.offset;
        const std::uint64_t to = from + block.stub.bytes.size();
        spans.emplace_back(from, to);
        // Visits each page the block touches: 12 bytes at offset 0x1FFA end at 0x2006 and need
        // pages 0x1000 and 0x2000. The set keeps a page shared by several blocks from being filled
        // twice.
        for (std::uint64_t page = from & ~(PAGE - 1); page < to; page += PAGE) {
            if (pages.insert(page).second) {
                if (!commit_range(page, PAGE, platform::Protection::read_write)) return false;
                std::memset(reinterpret_cast<void*>(page), 0xCC, PAGE);
            }
        }
    }
    // Once sorted by start, comparing neighbours is enough to find an overlap. Blocks that merely
    // touch, one ending where the next starts, pass.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            std::fprintf(stderr, "stand-in game: code at %#llx overlaps the code before it\n",
                         static_cast<unsigned long long>(spans[i].first - base));
            return false;
        }
    }
    for (const CodeBlock& block : blocks) {
        std::vector<std::uint8_t> bytes = block.stub.bytes;
        // Each listed position receives the 8-byte absolute address of the function the stub leads
        // to.
        for (const std::size_t at : block.stub.targets) std::memcpy(bytes.data() + at, &block.target, 8);
        std::memcpy(reinterpret_cast<void*>(base + block.offset), bytes.data(), bytes.size());
    }
    return true;
}

bool protect_code(std::uint64_t base, const std::set<std::uint64_t>& pages, const GameFaults& faults) {
    for (const std::uint64_t page : pages) {
        if (!platform::protect(page, PAGE, platform::Protection::read_execute)) return false;
        platform::flush_instruction_cache(page, PAGE);
    }
    // Runs last because it takes access away from whole pages: other functions there become
    // unreadable too, and functions_on_same_page names them.
    if (faults.unreadable_function && *faults.unreadable_function < CODE_COUNT) {
        const std::uint64_t at = base + code_offset(*faults.unreadable_function);
        const std::size_t size = expected_prologue(*faults.unreadable_function).size();
        for (std::uint64_t page = at & ~(PAGE - 1); page < at + size; page += PAGE)
            if (!platform::protect(page, PAGE, platform::Protection::none)) return false;
    }
    return true;
}

} // namespace

// The acquire pairs with the release store in create_game_image, so whoever sees the pointer also
// sees the filled world.
World* world() {
    return WORLD.load(std::memory_order_acquire);
}

// True means the call was recorded; false means there is no image or probing is off.
bool probed(std::size_t code, std::initializer_list<std::uint64_t> args) {
    World* w = world();
    if (w == nullptr || !w->probing.load(std::memory_order_relaxed)) return false;
    std::lock_guard guard(w->mutex);
    w->probe_calls.push_back(ProbedCall{code, std::vector<std::uint64_t>(args)});
    return true;
}

void report_problem(std::string text) {
    World* w = world();
    if (w == nullptr) return;
    std::lock_guard guard(w->mutex);
    if (w->problems.size() < 1000) w->problems.push_back(std::move(text));
}

void report_problem_once(World& w, StationRecord& s, std::string text) {
    std::lock_guard guard(w.mutex);
    // The text is remembered per station, so two stations can each report the same one. It counts
    // as reported even when the full list drops it.
    if (!s.reported.insert(text).second) return;
    if (w.problems.size() < 1000) w.problems.push_back(std::move(text));
}

void report_problem_once(World& w, std::string text) {
    std::lock_guard guard(w.mutex);
    if (!w.reported.insert(text).second) return;
    if (w.problems.size() < 1000) w.problems.push_back(std::move(text));
}

bool in_game_image(std::uint64_t address) {
    const std::uint64_t from = RESERVATION.address;
    // Subtracting after the lower check avoids overflow. The span is 0xEC00000 bytes, heap guard
    // included, and the answer stays true between images because the reservation remains.
    return from != 0 && address >= from && address - from < IMAGE_SPAN + HEAP_SPAN;
}

// A null world clears the failures set before.
void apply_memory_faults(const World* w) {
    platform::MemoryFailures failures;
    if (w != nullptr && w->faults.short_read_function && *w->faults.short_read_function < CODE_COUNT) {
        const std::size_t code = *w->faults.short_read_function;
        // Address of the prologue's last byte: a 5-byte prologue at offset 0x2000 gives 0x2004.
        failures.short_read_at = w->base + code_offset(code) + expected_prologue(code).size() - 1;
    }
    if (w != nullptr && w->faults.refused_protection && *w->faults.refused_protection < CODE_COUNT)
        failures.refused_protection_at = w->base + code_offset(*w->faults.refused_protection);
    platform::set_memory_failures_for_tests(failures);
}

// Widens the range to whole pages and zeroes all of them: 8 bytes at 0x1FFC clear 0x1000 to
// 0x2FFF. Calling it again for a page in use would wipe that page.
bool commit_image_pages(std::uint64_t address, std::size_t size) {
    const std::uint64_t from = address & ~(PAGE - 1);
    const std::uint64_t to = (address + size + PAGE - 1) & ~(PAGE - 1);
    if (!commit_range(from, to - from, platform::Protection::read_write)) return false;
    std::memset(reinterpret_cast<void*>(from), 0, to - from);
    return true;
}

// Hands out zeroed memory by moving HEAP_NEXT forward, or returns 0 with HEAP_NEXT unchanged, so a
// smaller request may still succeed afterwards.
std::uint64_t game_allocate(std::size_t size) {
    std::lock_guard guard(HEAP_LOCK);
    // Blocks of a page or more start on a page boundary, smaller ones on 16 bytes: with the next
    // free address ending in 0x18, a 0x20-byte block starts at 0x20.
    const std::uint64_t align = size >= PAGE ? PAGE : 16;
    const std::uint64_t at = (HEAP_NEXT + align - 1) & ~(align - 1);
    const std::uint64_t end = at + size;
    const std::uint64_t limit = RESERVATION.address + IMAGE_SPAN + HEAP_SPAN - HEAP_GUARD;
    // HEAP_NEXT is 0 until the first image is made, so earlier requests fail here.
    if (at == 0 || end > limit) return 0;
    if (end > HEAP_COMMITTED) {
        // Commits in 64 KiB steps so that small requests share one commit, but never past the
        // start of the guard.
        const std::uint64_t to = std::min(limit, (end + HEAP_CHUNK - 1) & ~(HEAP_CHUNK - 1));
        if (!commit_range(HEAP_COMMITTED, to - HEAP_COMMITTED, platform::Protection::read_write)) return 0;
        HEAP_COMMITTED = to;
    }
    HEAP_NEXT = end;
    std::memset(reinterpret_cast<void*>(at), 0, size);
    return at;
}

std::optional<std::uint64_t> create_game_image(const ImageOptions& options) {
    // Must come before the guard below, as destroy_game_image locks the same non-recursive mutex.
    destroy_game_image();
    std::lock_guard guard(IMAGE_LOCK);
    if (!ensure_reservation()) return std::nullopt;
    const std::uint64_t base = RESERVATION.address;
    {
        // Released before populate_world runs, because game_allocate takes this lock itself.
        std::lock_guard heap(HEAP_LOCK);
        HEAP_NEXT = base + IMAGE_SPAN;
        HEAP_COMMITTED = base + IMAGE_SPAN;
    }

    // populate_world reads the base, options, faults and unreadable address, so they are set
    // first.
    auto fresh = std::make_unique<World>();
    fresh->base = base;
    fresh->options = options;
    fresh->faults = options.faults;
    fresh->car = options.car;
    // The middle of the guard, which game_allocate never commits.
    fresh->unreadable_address = base + IMAGE_SPAN + HEAP_SPAN - HEAP_GUARD / 2;

    std::set<std::uint64_t> pages;
    // The order matters: the code must be written while its pages are still writable. A failure at
    // any step closes the pages and leaves no world published.
    if (!write_code(base, code_blocks(options.faults), pages) || !populate_world(*fresh) ||
        !protect_code(base, pages, options.faults)) {
        release_pages();
        return std::nullopt;
    }
    // Comes after protect_code, which would otherwise run into the refused protection itself.
    apply_memory_faults(fresh.get());
    fresh->no_sample_text.store(options.faults.no_sample_text);
    WORLD.store(fresh.release(), std::memory_order_release);
    return base;
}

void destroy_game_image() {
    // Audio stops while the world and its pages are still in place.
    stop_game_audio();
    std::lock_guard guard(IMAGE_LOCK);
    World* old = WORLD.exchange(nullptr, std::memory_order_acq_rel);
    apply_memory_faults(nullptr); // the image's own pages change protection now
    release_pages();
    // A plug-in thread may still be inside a game function that reached the
    // world: the record is kept, like the game's memory.
    if (old != nullptr) RETIRED.emplace_back(old);
}

std::uint64_t game_base() {
    World* w = world();
    return w == nullptr ? 0 : w->base;
}

std::uint64_t function_address(std::size_t code) {
    const std::uint64_t base = game_base();
    if (base == 0 || code >= CODE_COUNT) return 0;
    return base + code_offset(code);
}

// Compares the pages where functions start, leaving out the function itself; an index outside the
// table gives an empty list.
std::vector<std::size_t> functions_on_same_page(std::size_t index) {
    std::vector<std::size_t> result;
    if (index >= GAME_FUNCTION_COUNT) return result;
    const std::uint64_t page = GAME_FUNCTIONS[index].offset & ~(PAGE - 1);
    for (std::size_t other = 0; other < GAME_FUNCTION_COUNT; ++other)
        if (other != index && (GAME_FUNCTIONS[other].offset & ~(PAGE - 1)) == page) result.push_back(other);
    return result;
}

void set_call_probe(bool on) {
    if (World* w = world()) w->probing.store(on);
}

// Returns a copy taken under the lock. Switching the probe off keeps the recorded calls.
std::vector<ProbedCall> probed_calls() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    return w->probe_calls;
}

} // namespace standin_game
