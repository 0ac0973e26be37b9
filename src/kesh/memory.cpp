/*
 * Ties the plug-in to one game build and carries its reads and writes of game memory.
 * check_game_build comes first: it records the base address, compares the start of each listed
 * function with the expected bytes and only then publishes the station callback. The readers and
 * writers go through the platform layer, which reports how many bytes it moved, and anything short
 * of the full size counts as failure. Callers learn of it through false or an empty optional, not
 * an exception.
 */
#include "kesh/memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host.h"
#include "platform/platform.h"

// A row's position is its index in game_function, so rows must stay in that order: CREATE_TRACK is
// 13 and means the row at 0x149E6E0. Each row holds the offset from the base and the first 8 bytes
// expected there. The build check cannot notice swapped rows, because each would still match its
// own offset; several rows even share the same 8 bytes.
const std::array<GameFunction, GAME_FUNCTION_COUNT> GAME_BUILD_TABLE = {{
    {0x1984410, {0x41, 0x56, 0x56, 0x57, 0x53, 0x48, 0x83, 0xEC}},
    {0x242ECB0, {0x41, 0x57, 0x41, 0x56, 0x41, 0x54, 0x56, 0x57}},
    {0x11743C0, {0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0x48, 0x89}},
    {0x11B0A90, {0x56, 0x57, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x48}},
    {0x11B0AE0, {0x56, 0x48, 0x83, 0xEC, 0x30, 0xC5, 0xF9, 0x29}},
    {0x9B2EC0, {0x56, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xCE}},
    {0x4DDB100, {0x48, 0x63, 0xC1, 0x48, 0x8D, 0x15, 0x96, 0x32}},
    {0x4E7E0F0, {0x56, 0x57, 0x53, 0x48, 0x83, 0xEC, 0x20, 0x45}},
    {0x4E66270, {0x48, 0x83, 0xEC, 0x38, 0x48, 0x8D, 0x54, 0x24}},
    {0x52B3070, {0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0xC5, 0xFA}},
    {0x52B3020, {0x48, 0x63, 0x81, 0x6C, 0x03, 0x00, 0x00, 0x48}},
    {0x4DE1380, {0xE9, 0x0B, 0x00, 0x00, 0x00, 0xCC, 0xCC, 0xCC}},
    {0x520AEF0, {0x56, 0x31, 0xC0, 0x85, 0xC9, 0x74, 0x4B, 0x8B}},
    {0x149E6E0, {0x41, 0x56, 0x56, 0x57, 0x53, 0x48, 0x83, 0xEC}},
    {0x4DA31B0, {0x44, 0x0F, 0xB6, 0x41, 0x06, 0x44, 0x89, 0xC2}},
    {0x1AD06B0, {0x41, 0x56, 0x56, 0x57, 0x53, 0x48, 0x83, 0xEC}},
    {0x4DA95F0, {0x66, 0x83, 0xF9, 0xFF, 0x74, 0x08, 0x0F, 0xBF}},
    {0x4B40, {0x41, 0x57, 0x41, 0x56, 0x56, 0x57, 0x55, 0x53}},
    {0x4D9DAB0, {0x48, 0x8B, 0x01, 0xFF, 0x49, 0x10, 0x75, 0x2A}},
    {0x4EE9870, {0x48, 0x89, 0xC8, 0x48, 0xC7, 0x01, 0x00, 0x00}},
    {0x4EE9AE0, {0x56, 0x57, 0x48, 0x83, 0xEC, 0x28, 0x8B, 0x7C}},
    {0x4EE9B80, {0x56, 0x48, 0x83, 0xEC, 0x20, 0x80, 0x79, 0x51}},
    {0x350170, {0x56, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0x56, 0x71}},
    {0x1977810, {0x41, 0x57, 0x41, 0x56, 0x41, 0x54, 0x56, 0x57}},
    {0x19770A0, {0x56, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x89, 0xCE}},
    {0x177370, {0x48, 0x89, 0xC8, 0x48, 0x89, 0x11, 0xC7, 0x41}},
    {0x246FB50, {0x41, 0x57, 0x41, 0x56, 0x41, 0x54, 0x56, 0x57}},
    {0x183B4C0, {0x48, 0x85, 0xC9, 0x74, 0x3F, 0x0F, 0xB6, 0x41}},
    {0x2432760, {0x48, 0x89, 0xC8, 0x8A, 0x4C, 0x24, 0x30, 0x44}},
    {0x173BD90, {0x48, 0x83, 0xEC, 0x38, 0x4C, 0x8B, 0x4A, 0x10}},
}};

// Set before the build is checked, so a nonzero base does not show that the check passed; a
// callback that is not null does.
std::atomic<std::uint64_t> GAME_BASE{0};

namespace {
std::atomic<StationCallback> STATION_CALLBACK{nullptr};
}

// Null until a build check has passed. The acquire pairs with the exchange in check_game_build, so
// a thread that sees the callback also sees the base stored before it.
StationCallback station_callback() {
    return STATION_CALLBACK.load(std::memory_order_acquire);
}

bool check_game_build(std::uint64_t base, StationCallback callback) {
    GAME_BASE.store(base);
    for (const GameFunction& function : GAME_BUILD_TABLE) {
        if (!game_bytes_equal(base + function.offset, function.expected)) {
            // The longest text is "0x", 16 digits and the terminator, 19 characters. It shows the
            // offset from the table, not the address in this process.
            char offset[32];
            std::snprintf(offset, sizeof offset, "%#" PRIx64, function.offset);
            log(std::string("the game function at ") + offset + " does not match this game build: no station");
            return false;
        }
    }
    // The exchange succeeds only from null: the first callback stays, and a later successful check
    // still returns true without replacing it.
    StationCallback expected = nullptr;
    STATION_CALLBACK.compare_exchange_strong(expected, callback, std::memory_order_acq_rel);
    return true;
}

// All or nothing: if 4 of 8 bytes arrive, the second memset wipes them, so that a caller who
// ignores the result finds zeros and not half a value.
bool read_game_bytes(std::uint64_t address, void* out, std::size_t size) {
    std::memset(out, 0, size);
    if (platform::read_memory(address, out, size) == size) return true;
    std::memset(out, 0, size);
    return false;
}

namespace {
// An empty optional means unreadable, which keeps it apart from a stored 0. T is filled byte by
// byte, so it must be a plain value type.
template <typename T>
std::optional<T> read_value(std::uint64_t address) {
    T value{};
    if (!read_game_bytes(address, &value, sizeof value)) return std::nullopt;
    return value;
}
} // namespace

std::optional<std::uint8_t> read_game_u8(std::uint64_t address) {
    return read_value<std::uint8_t>(address);
}
std::optional<std::uint16_t> read_game_u16(std::uint64_t address) {
    return read_value<std::uint16_t>(address);
}
std::optional<std::uint32_t> read_game_u32(std::uint64_t address) {
    return read_value<std::uint32_t>(address);
}
std::optional<std::uint64_t> read_game_u64(std::uint64_t address) {
    return read_value<std::uint64_t>(address);
}

// A count of 0 succeeds with an empty vector at any address, since no memory is touched. The
// values come back as raw numbers, not checked to be readable addresses.
std::optional<std::vector<std::uint64_t>> read_game_pointers(std::uint64_t address, std::size_t count) {
    std::vector<std::uint64_t> values(count);
    if (count > 0 && !read_game_bytes(address, values.data(), count * sizeof(std::uint64_t))) return std::nullopt;
    return values;
}

bool game_bytes_equal(std::uint64_t address, std::span<const std::uint8_t> expected) {
    std::vector<std::uint8_t> actual(expected.size());
    // Unreadable memory counts as different; without this return its zeroed buffer would match an
    // expected run of zeros.
    if (!read_game_bytes(address, actual.data(), actual.size())) return false;
    return std::memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

// False can follow a partial write: the bytes already moved stay, here and in the writers below.
bool write_game_bytes(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    return platform::write_memory(address, bytes.data(), bytes.size()) == bytes.size();
}

// The address is in bytes and the length in elements, hence size_bytes: 3 values make 6 bytes.
bool write_game_u16s(std::uint64_t address, std::span<const std::uint16_t> values) {
    return platform::write_memory(address, values.data(), values.size_bytes()) == values.size_bytes();
}

bool write_game_u32s(std::uint64_t address, std::span<const std::uint32_t> values) {
    return platform::write_memory(address, values.data(), values.size_bytes()) == values.size_bytes();
}

// The whole span goes out in one call, such as the 27 slots of an emitter table, 216 bytes.
bool write_game_u64s(std::uint64_t address, std::span<const std::uint64_t> values) {
    return platform::write_memory(address, values.data(), values.size_bytes()) == values.size_bytes();
}

// The structs are filled straight from game memory, which works only while StationDisplayEntry
// keeps the game's 24 bytes: 10 entries read 240.
std::optional<std::vector<StationDisplayEntry>> read_game_display_entries(std::uint64_t address, std::size_t count) {
    std::vector<StationDisplayEntry> entries(count);
    if (count > 0 && !read_game_bytes(address, entries.data(), count * sizeof(StationDisplayEntry)))
        return std::nullopt;
    return entries;
}

// Layouts are written as they lie in memory, 64 bytes each, so a changed field order in
// StationLayout changes what the game reads.
bool write_game_layouts(std::uint64_t address, std::span<const StationLayout> layouts) {
    return platform::write_memory(address, layouts.data(), layouts.size_bytes()) == layouts.size_bytes();
}
