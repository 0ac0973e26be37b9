// The TextBlock in game memory and the registration of a text in it.
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "kesh/memory.h"
#include "kesh/text_lookup.h"
#include "kesh/text_patch.h"
#include "kesh/text_slots.h"
#include "kesh/unload.h"
#include "platform/platform.h"

namespace {

// TEXT_BLOCK: 0 until made.
std::atomic<std::uint64_t> TEXT_BLOCK{0};

constexpr std::array<std::uint8_t, 4> RETURN_SELF = {0x48, 0x89, 0xC8, 0xC3}; // mov rax, rcx; ret
// Eight pointers of 8 bytes fill 0x00 to 0x3F, ending right where the stub starts at 0x40. A ninth
// would overlap it.
constexpr std::size_t COPIED_SLOTS = 8;

using TextLookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);

std::uint64_t make_text_block() {
    const std::uint64_t base = GAME_BASE.load(std::memory_order_relaxed);
    const std::uint64_t lookup = base + game_offset::TEXT_LOOKUP;
    // The lookup of another build must not be called.
    if (!game_bytes_equal(lookup, TEXT_LOOKUP_PROLOGUE)) {
        log("the text lookup does not match this game build: no station name");
        return 0;
    }
    alignas(8) const std::uint32_t context[2] = {0x00000000, 0xFFFFFFFF};
    const std::uint64_t sample =
        reinterpret_cast<TextLookup>(lookup)(reinterpret_cast<std::uint64_t>(context), SAMPLE_TEXT_LABEL, 1, 0);
    // The first 8 bytes of a text entry hold the address of its function table. The table is
    // copied from a real entry, so slots 1 to 7 keep the game's own functions.
    const auto table = read_game_u64(sample);
    const auto slots = table ? read_game_pointers(*table, COPIED_SLOTS) : std::nullopt;
    if (!slots) {
        log("no sample text entry: no station name");
        return 0;
    }
    // The block holds the stub next to the data, so its memory must be executable as well as
    // writable.
    const std::uint64_t block = platform::allocate(TEXT_BLOCK_SIZE, platform::Protection::read_write_execute);
    if (block == 0) return 0;
    std::vector<std::uint64_t> copy = *slots;
    // Only slot 0 is replaced. Called on one of the plug-in's entries, the stub hands back that
    // entry's own address.
    copy[0] = block + text_block_field::STUB;
    if (!write_game_u64s(block + text_block_field::TABLE, copy) ||
        !write_game_bytes(block + text_block_field::STUB, RETURN_SELF))
        return 0;
    return block;
}

} // namespace

std::optional<std::uint64_t> ensure_text_block() {
    // A failure is not remembered: TEXT_BLOCK stays 0, and the next call tries to make the block
    // again.
    if (const std::uint64_t block = TEXT_BLOCK.load(std::memory_order_acquire)) return block;
    const std::uint64_t block = make_text_block();
    if (block == 0) return std::nullopt;
    TEXT_BLOCK.store(block, std::memory_order_release);
    return block;
}

bool register_text(std::uint32_t label_hash, std::string_view text) {
    const auto block = ensure_text_block();
    if (!block) return false;
    const auto slot = text_slot_for(label_hash);
    if (!slot) return false;

    // At most 255 bytes remain after the cut, so with the NUL the text fits its 256-byte place and
    // cannot run into the next slot's.
    std::string stored(cut_label_text(text));
    stored.push_back('\0');
    // For slot 3 the text lies at block + 0x11300 and the entry at block + 0x1030. The last slot,
    // 4095, has its text at 0x110F00, which ends exactly at TEXT_BLOCK_SIZE.
    const std::uint64_t at = *block + text_block_field::TEXTS + TEXT_SIZE * *slot;
    const std::uint64_t entry = *block + text_block_field::ENTRIES + TEXT_ENTRY_SIZE * *slot;
    const std::uint64_t record[2] = {*block, at};
    // Text and entry are both written before the slot is published, so a hash that is new to the
    // detour leads to finished data. A hash registered again keeps its slot and has its text
    // overwritten in place.
    if (!write_game_bytes(at, std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())) ||
        !write_game_u64s(entry, record))
        return false;
    publish_text_slot(*slot, entry, label_hash);

    // Once the unload took the stations off, the lookup stays the game's own.
    if (text_trampoline() == 0 && RADIO_RELEASED.load()) return false;
    if (text_trampoline() == 0 && !install_text_detour()) {
        // The text stays in its slot; the next registration tries again.
        log("the text lookup does not match this game build: no station name");
        return false;
    }
    return true;
}

// The lookup is restored first because restore_text_lookup does nothing once the trampoline is
// forgotten.
void forget_text_lookup_for_tests() {
    restore_text_lookup();
    forget_text_trampoline();
    clear_text_slots();
    TEXT_BLOCK.store(0);
}
