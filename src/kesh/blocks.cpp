/*
 * Keeps the registry of station blocks in process memory, so that a plug-in loaded again finds the
 * stations made before it. The registry's address travels as decimal text in an environment
 * variable, and the magic at that address decides between taking the old registry over and making
 * a new one. Listing and searching work on a copy of the entries, while creating a block appends
 * one. Nothing here removes an entry, so a block's index stays the same.
 */
#include "kesh/blocks.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "host.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "platform/platform.h"

namespace {

// After the 8-byte magic come the count at 8 and the addresses from 16; a full list ends at 16 + 8
// * 1000 = 8016, within SHARED_BLOCK_SIZE.
constexpr std::uint64_t COUNT_OFFSET = 8;
constexpr std::uint64_t LIST_OFFSET = 16;

std::span<const std::uint8_t> magic_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(BLOCK_MAGIC.data()), BLOCK_MAGIC.size()};
}

// Only the magic is written: an empty list relies on allocate handing out zeroed memory.
std::optional<std::uint64_t> make_shared_block() {
    const std::uint64_t block = platform::allocate(SHARED_BLOCK_SIZE, platform::Protection::read_write);
    if (block == 0) return std::nullopt;
    if (!write_game_bytes(block, magic_bytes())) return std::nullopt;
    // Without the variable only the handover to a later instance is lost, so this one still uses
    // its registry.
    if (!platform::set_env(BLOCKS_VARIABLE, std::to_string(block)))
        log("cannot set PALVORADIO_BLOCKS: a reloaded plug-in will make its stations anew");
    return block;
}

} // namespace

std::optional<std::uint64_t> open_shared_block() {
    if (const auto text = platform::get_env(BLOCKS_VARIABLE)) {
        if (const auto address = parse_blocks_variable(*text)) {
            if (game_bytes_equal(*address, magic_bytes())) return address;
        }
    }
    return make_shared_block();
}

// from_chars accepts no plus and stops quietly at a non-digit, hence the steps before it: "+42"
// gives 42, "+", "++5" and "-1" give none, and 18446744073709551616 is out of range.
std::optional<std::uint64_t> parse_blocks_variable(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A failed first attempt is kept too: later calls return none without trying again.
std::optional<std::uint64_t> init_shared_block() {
    // Once per DLL instance; a magic static is the once-cell.
    static const std::optional<std::uint64_t> SHARED_BLOCK = open_shared_block();
    return SHARED_BLOCK;
}

std::vector<std::uint64_t> list_station_blocks_in(std::uint64_t shared) {
    const auto count = read_game_u64(shared + COUNT_OFFSET);
    if (!count) return {};
    // The cap keeps a damaged count inside the list: 5000 reads 1000 entries.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(*count, MAX_STATION_BLOCKS));
    return read_game_pointers(shared + LIST_OFFSET, n).value_or(std::vector<std::uint64_t>{});
}

std::vector<std::uint64_t> list_station_blocks() {
    const auto shared = init_shared_block();
    return shared ? list_station_blocks_in(*shared) : std::vector<std::uint64_t>{};
}

std::optional<std::uint64_t> create_station_block(std::size_t size) {
    const auto shared = init_shared_block();
    return shared ? create_station_block_in(*shared, size) : std::nullopt;
}

// With a count of 3 the address goes to shared + 40 and the count becomes 4. The size must cover
// the magic at 0x7F0, so at least 0x7F8 bytes.
std::optional<std::uint64_t> create_station_block_in(std::uint64_t shared, std::size_t size) {
    const auto count = read_game_u64(shared + COUNT_OFFSET);
    if (!count) return std::nullopt;
    const std::uint64_t n = std::min<std::uint64_t>(*count, MAX_STATION_BLOCKS);
    if (n >= MAX_STATION_BLOCKS) {
        log("too many stations were made since the game started: restart the game");
        return std::nullopt;
    }
    const std::uint64_t block = platform::allocate(size, platform::Protection::read_write);
    if (block == 0) return std::nullopt;
    if (!write_game_bytes(block + block_field::MAGIC, magic_bytes())) return std::nullopt;
    // The address before the count: a reader never counts an entry not yet written.
    const std::uint64_t entry[1] = {block};
    if (!write_game_u64s(shared + LIST_OFFSET + 8 * n, entry)) return std::nullopt;
    const std::uint64_t new_count[1] = {n + 1};
    if (!write_game_u64s(shared + COUNT_OFFSET, new_count)) return std::nullopt;
    return block;
}

std::optional<std::size_t> station_block_index(std::uint64_t address) {
    const std::vector<std::uint64_t> blocks = list_station_blocks();
    const auto found = std::find(blocks.begin(), blocks.end(), address);
    if (found == blocks.end()) return std::nullopt;
    return static_cast<std::size_t>(found - blocks.begin());
}

std::optional<std::uint64_t> find_station_block(std::uint32_t id) {
    for (const std::uint64_t block : list_station_blocks()) {
        // A block whose id cannot be read is passed over and the search goes on.
        const auto found = read_game_u32(block + block_field::STATION_ID);
        if (found && *found == id) return block;
    }
    return std::nullopt;
}
