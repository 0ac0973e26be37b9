// The patch over the game's text lookup and the trampoline that keeps the
// lookup's own first instructions.
#include "kesh/text_patch.h"

#include <atomic>
#include <cstring>

#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"
#include "platform/platform.h"

namespace {

// TRAMPOLINE: set before the patch is written, so a game thread that enters
// the detour finds it.
std::atomic<std::uint64_t> TRAMPOLINE{0};

constexpr std::size_t TRAMPOLINE_SIZE = 64;
constexpr std::size_t HEAD_SIZE = 16;
constexpr std::uint32_t SETTLE_MS = 2;

std::uint64_t lookup_address() {
    return GAME_BASE.load(std::memory_order_relaxed) + game_offset::TEXT_LOOKUP;
}

// FF 25 00 00 00 00 and the address: an indirect jump through the 8 bytes that follow it.
void put_jump(std::uint8_t* at, std::uint64_t target) {
    const std::uint8_t jump[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(at, jump, sizeof jump);
    std::memcpy(at + sizeof jump, &target, sizeof target);
}

std::uint64_t make_trampoline() {
    const std::uint64_t trampoline = platform::allocate(TRAMPOLINE_SIZE, platform::Protection::read_write_execute);
    if (trampoline == 0) return 0;
    std::array<std::uint8_t, TRAMPOLINE_SIZE> code{};
    std::memcpy(code.data(), TEXT_LOOKUP_PROLOGUE.data(), HEAD_SIZE);
    put_jump(code.data() + HEAD_SIZE, lookup_address() + HEAD_SIZE);
    if (!write_game_bytes(trampoline, code)) return 0;
    platform::flush_instruction_cache(trampoline, code.size());
    return trampoline;
}

} // namespace

std::uint64_t text_trampoline() {
    return TRAMPOLINE.load(std::memory_order_acquire);
}

bool write_text_lookup_head(const std::array<std::uint8_t, 16>& bytes, const std::function<void()>& after_each_store) {
    const std::uint64_t lookup = lookup_address();
    platform::Protection old = platform::Protection::none;
    if (!platform::protect(lookup, HEAD_SIZE, platform::Protection::read_write_execute, &old)) return false;
    // Written directly: the lookup's first two bytes change with one 16-bit
    // store each time (the lookup starts on a 16-byte boundary), so a thread
    // fetching them sees either the old, the self-jump or the new ones.
    write_head_in_order(bytes, [&](std::size_t offset, const std::uint8_t* source, std::size_t size) {
        if (size == 2) {
            std::uint16_t value = 0;
            std::memcpy(&value, source, 2);
            std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(lookup + offset))
                .store(value, std::memory_order_release);
        } else {
            // A thread that had passed the first instruction before the
            // self-jump is still inside these bytes: let it run on past them.
            platform::sleep_ms(SETTLE_MS);
            // Ordered before the last store of the first two bytes, a release.
            std::memcpy(reinterpret_cast<void*>(lookup + offset), source, size);
        }
        if (after_each_store) after_each_store();
    });
    platform::protect(lookup, HEAD_SIZE, old);
    platform::flush_instruction_cache(lookup, HEAD_SIZE);
    return true;
}

std::array<std::uint8_t, 16> text_lookup_patch() {
    std::array<std::uint8_t, 16> patch{};
    put_jump(patch.data(), reinterpret_cast<std::uint64_t>(&text_lookup_detour));
    patch[14] = 0x90;
    patch[15] = 0x90;
    return patch;
}

bool install_text_detour() {
    if (RADIO_RELEASED.load()) return false;
    if (!game_bytes_equal(lookup_address(), TEXT_LOOKUP_PROLOGUE)) return false;
    const std::uint64_t trampoline = make_trampoline();
    if (trampoline == 0) return false;
    TRAMPOLINE.store(trampoline, std::memory_order_release);
    if (!write_text_lookup_head(text_lookup_patch())) {
        TRAMPOLINE.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void restore_text_lookup() {
    if (TRAMPOLINE.load(std::memory_order_acquire) == 0) return;
    write_text_lookup_head(TEXT_LOOKUP_PROLOGUE);
}

void forget_text_trampoline() {
    TRAMPOLINE.store(0, std::memory_order_release);
}
