// The emitter table copy of a station block: installing the hooks and leading
// the hooked slots into the game again.
#include "kesh/audio_hooks.h"

#include <array>

#include "kesh/layout.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"

std::atomic<std::uint32_t> IN_HOOK{0};
std::atomic<std::uint32_t> TRACK_GENERATION{0};
std::atomic<bool> REAPPLY_RADIO{false};

namespace {

std::uint64_t game_table() {
    return GAME_BASE.load(std::memory_order_relaxed) + game_offset::EMITTER_VTABLE;
}

std::uint64_t address_of(std::uint32_t(PALVO_CALL* function)(std::uint64_t) noexcept) {
    return reinterpret_cast<std::uint64_t>(function);
}

} // namespace

bool install_emitter_hooks(std::uint64_t block) {
    if (RADIO_RELEASED.load()) return false;
    auto slots = read_game_pointers(game_table(), EMITTER_VTABLE_SLOTS);
    if (!slots) return false;
    const auto text_block = ensure_text_block();
    if (!text_block) return false;
    const std::uint64_t copy = block + block_field::VTABLE_COPY;
    const auto current = read_game_u64(block + block_field::EMITTER);
    // An emitter that points elsewhere is not one the plug-in may take over.
    if (!current || (*current != game_table() && *current != copy)) return false;
    (*slots)[0] = *text_block + text_block_field::STUB;
    (*slots)[7] = address_of(&on_emitter_slot_7);
    (*slots)[11] = address_of(&on_emitter_slot_11);
    (*slots)[25] = address_of(&on_track_dropped);
    const std::uint64_t table[1] = {copy};
    return write_game_u64s(copy, *slots) && write_game_u64s(block + block_field::EMITTER, table);
}

void restore_hooked_slots(std::uint64_t block) {
    for (const std::size_t slot : HOOKED_SLOTS) {
        const auto game = read_game_u64(game_table() + 8 * slot);
        if (!game) continue;
        const std::uint64_t value[1] = {*game};
        write_game_u64s(block + block_field::VTABLE_COPY + 8 * slot, value);
    }
}
