#pragma once
// The text slots: 4096 pairs of a TextEntry address and a label hash in the
// plug-in's own memory. Registered on the script thread; read without a lock
// by game threads in the detour, so a slot is published entry first, hash
// last, and a thread that finds the hash finds a complete entry.
#include <cstddef>
#include <cstdint>
#include <optional>

// The slot a registration of the hash takes: the first of (hash + j) AND 0xFFF,
// j = 0 … 4095, that is free or holds the hash already; none when all hold others.
std::optional<std::size_t> text_slot_for(std::uint32_t label_hash);
// The TextEntry published under the hash; none when the probe meets a free slot first.
std::optional<std::uint64_t> find_text_entry(std::uint32_t label_hash);
void publish_text_slot(std::size_t slot, std::uint64_t entry, std::uint32_t label_hash);
// The hash a slot holds, 0 while it is free.
std::uint32_t text_slot_hash(std::size_t slot);
void clear_text_slots();
