// The detour the game's text lookup leads into, and its removal at unload.
#include "kesh/text_lookup.h"

#include "kesh/audio_hooks.h"
#include "kesh/text_patch.h"
#include "kesh/text_slots.h"
#include "platform/platform.h"

namespace {

using TextLookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);

constexpr int HOOK_WAIT_TRIES = 100;
constexpr std::uint32_t HOOK_WAIT_STEP_MS = 10;
constexpr std::uint32_t FINAL_WAIT_MS = 50;

} // namespace

std::uint64_t PALVO_CALL text_lookup_detour(std::uint64_t context, std::uint32_t label_hash, std::uint64_t third,
                                            std::uint64_t fourth) noexcept {
    IN_HOOK.fetch_add(1);
    const auto original = reinterpret_cast<TextLookup>(text_trampoline());
    std::uint64_t result = 0;
    if (const auto entry = find_text_entry(label_hash)) {
        // The game looks up a text of its own as it would for this call; its answer is not used.
        original(context, SAMPLE_TEXT_LABEL, 1, fourth);
        result = *entry;
    } else {
        result = original(context, label_hash, third, fourth);
    }
    IN_HOOK.fetch_sub(1);
    return result;
}

void unhook_text_lookup() {
    restore_text_lookup();
    for (int i = 0; i < HOOK_WAIT_TRIES && IN_HOOK.load() != 0; ++i) platform::sleep_ms(HOOK_WAIT_STEP_MS);
    platform::sleep_ms(FINAL_WAIT_MS);
}
