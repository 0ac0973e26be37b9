/*
 * Maps label hashes to entry addresses in a fixed table with linear probing. Registration picks a
 * slot and publishes into it later, and the lookup walks the same probe sequence, so both must use
 * the same probe function.
 */
#include "kesh/text_slots.h"

#include <array>
#include <atomic>

#include "kesh/text_lookup.h"

namespace {

struct TextSlot {
    std::atomic<std::uint64_t> entry{0};
    std::atomic<std::uint32_t> hash{0}; // 0: free
};
// TEXT_SLOTS: slot s always uses TextEntry s and text s of the TextBlock.
std::array<TextSlot, TEXT_SLOT_COUNT> TEXT_SLOTS;

// The mask wraps the index because the slot count is a power of two: a hash ending in 0xFFF probes
// slot 4095, then slot 0.
std::size_t probe(std::uint32_t label_hash, std::size_t j) {
    return (label_hash + j) & (TEXT_SLOT_COUNT - 1);
}

} // namespace

std::optional<std::size_t> text_slot_for(std::uint32_t label_hash) {
    for (std::size_t j = 0; j < TEXT_SLOT_COUNT; ++j) {
        const std::size_t s = probe(label_hash, j);
        const std::uint32_t held = TEXT_SLOTS[s].hash.load(std::memory_order_relaxed);
        if (held == 0 || held == label_hash) return s;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> find_text_entry(std::uint32_t label_hash) {
    for (std::size_t j = 0; j < TEXT_SLOT_COUNT; ++j) {
        const TextSlot& slot = TEXT_SLOTS[probe(label_hash, j)];
        const std::uint32_t held = slot.hash.load(std::memory_order_acquire);
        // Stopping here is right only because slots are never freed singly; a gap would hide
        // entries behind it.
        if (held == 0) return std::nullopt;
        // Relaxed is enough, as the acquire load of the hash pairs with the release in
        // publish_text_slot.
        if (held == label_hash) return slot.entry.load(std::memory_order_relaxed);
    }
    return std::nullopt;
}

void publish_text_slot(std::size_t slot, std::uint64_t entry, std::uint32_t label_hash) {
    TEXT_SLOTS[slot].entry.store(entry, std::memory_order_relaxed);
    TEXT_SLOTS[slot].hash.store(label_hash, std::memory_order_release);
}

std::uint32_t text_slot_hash(std::size_t slot) {
    return TEXT_SLOTS[slot].hash.load(std::memory_order_relaxed);
}

void clear_text_slots() {
    for (TextSlot& slot : TEXT_SLOTS) {
        slot.hash.store(0, std::memory_order_relaxed);
        slot.entry.store(0, std::memory_order_relaxed);
    }
}
