#pragma once
// The code patch over the game's text lookup: a trampoline that runs the
// lookup's own first 16 bytes and jumps back behind them, and the 16 bytes
// that lead the lookup into the detour.
#include <array>
#include <cstdint>
#include <functional>

inline constexpr std::array<std::uint8_t, 16> TEXT_LOOKUP_PROLOGUE = {
    0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0x41, 0x54, 0x56, 0x57, 0x55, 0x53, 0x48, 0x83, 0xEC, 0x78};

// TRAMPOLINE: 0 while the lookup is not patched.
std::uint64_t text_trampoline();

inline constexpr std::array<std::uint8_t, 2> SELF_JUMP = {0xEB, 0xFE};

// Turns a code head into `bytes` through `store(offset, source, size)`, in
// this order: a jump to itself over the first two bytes, then bytes 2 to 15,
// then the first two bytes. A thread that reaches the head meanwhile waits at
// its first instruction until the head is whole.
template <class Store>
void write_head_in_order(const std::array<std::uint8_t, 16>& bytes, Store&& store) {
    store(0, SELF_JUMP.data(), 2);
    store(2, bytes.data() + 2, 14);
    store(0, bytes.data(), 2);
}

// Writes the lookup's first 16 bytes in that order, with the protection
// changed around the writes and the instruction cache flushed; false when the
// protection could not be changed (nothing was written then). When the
// lookup's own bytes are replaced, a thread that had passed their first
// instruction before the self-jump landed gets a short pause to leave them;
// one the system holds up inside them longer would run half-written code.
// The patch has no such thread: its jump is a single instruction.
// `after_each_store` runs after each of the three stores (tests).
bool write_text_lookup_head(const std::array<std::uint8_t, 16>& bytes,
                            const std::function<void()>& after_each_store = {});
// The jump into the detour: FF 25 00 00 00 00, its address, 90 90.
std::array<std::uint8_t, 16> text_lookup_patch();
// Checks the lookup, makes the trampoline and patches; false (TRAMPOLINE 0) when any of it fails.
bool install_text_detour();
// The lookup's own bytes back, when it was patched; TRAMPOLINE stays.
void restore_text_lookup();
// Back to no trampoline (tests).
void forget_text_trampoline();
