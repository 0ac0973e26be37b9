/*
 * Plays the plug-in's part against the game image: it builds station blocks, diverts three of
 * their emitter slots and keeps their rings full of a known pattern. A block goes through
 * make_block, hook_block and list_blocks, after which game threads enter the hooks, which set up a
 * track and fill the ring around the game's own slot function. Per-block settings and frame counts
 * are shared between tests and game threads under LOCK, while the counters and switches are
 * atomics. Separately, the text lookup can be patched to run through a detour, and unpatching
 * relies on the bytes the patching saved.
 */
#include "driver.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace standin_game::testing {
namespace {

constexpr std::uint64_t EMITTER_TABLE = 0x61DA120;
constexpr std::uint64_t VOICE_POOLS = 0xAB73AA0;
constexpr std::uint64_t MANAGER = 0xAB5CDF8;
constexpr std::uint64_t SETUP_BYTE = 0x6D82750;

std::mutex LOCK;
// What the driver keeps per block, under LOCK. No static with a destructor:
// in a plug-in made of the driver, game threads may be in a hook while the
// library's statics go; the plug-in frees it at its unload once no game
// thread is in one (release_driver_records).
struct BlockRecords {
    std::map<std::uint64_t, Hooks> hooks;
    std::map<std::uint64_t, std::uint64_t> written; // frames written per block
};
BlockRecords* RECORDS = nullptr;

// Made on first use, and again after a release: a library that stays mapped
// from its unload to the next load keeps its statics.
BlockRecords& records() {
    // Callers hold LOCK, since neither the null check nor the allocation is protected by itself.
    if (RECORDS == nullptr) RECORDS = new BlockRecords;
    return *RECORDS;
}

std::array<std::atomic<std::uint64_t>, 27> CALLS{};
// Incremented before use, so the first mark is 1. In a block's field at 0x7F8, zero stands for no
// track set up by the hooks.
std::atomic<std::uint32_t> GENERATION{0};

std::uint64_t base() {
    return driver_game_base();
}

// Game function `code` (or the text lookup) at base + its offset.
template <class R, class... A>
R game_call(std::size_t code, A... args) {
    using Function = R(PALVO_CALL*)(A...);
    // Any code from GAME_FUNCTION_COUNT upwards reaches the text lookup. The function type is
    // built from the argument types exactly as passed, which is why callers spell out widths such
    // as std::int32_t{1}.
    const std::uint64_t offset = code < GAME_FUNCTION_COUNT ? GAME_FUNCTIONS[code].offset : TEXT_LOOKUP_OFFSET;
    return reinterpret_cast<Function>(base() + offset)(args...);
}

std::uint64_t radio_manager_address() {
    return peek<std::uint64_t>(base() + MANAGER);
}

std::uint64_t game_slot(std::size_t slot) {
    // Reads the game's own table and not a block's copy, so a hook that calls on through here
    // reaches the original function and does not enter itself again.
    return peek<std::uint64_t>(base() + EMITTER_TABLE + 8 * slot);
}

std::uint32_t call_game_slot(std::size_t slot, std::uint64_t emitter) {
    using Slot = std::uint32_t(PALVO_CALL*)(std::uint64_t);
    return reinterpret_cast<Slot>(game_slot(slot))(emitter);
}

std::uint64_t track_of_emitter(std::uint64_t emitter) {
    return game_call<std::uint64_t>(14, emitter + 0x340);
}

// A ring position read before the stream lock is taken, as a plug-in reads it.
std::uint32_t peek_position(std::uint64_t address) {
    // A game thread may move the position at the same moment. The atomic load keeps the value
    // whole but orders nothing else, so what is computed from it may already be out of date.
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(address)).load(std::memory_order_relaxed);
}

// Fills a setup structure on the stack, has function 13 make the track from it, and reads the
// result back through the same place at e + 0x340. Functions 17 and 18 bracket the work as lock
// and unlock, and the unlock comes before either return. An empty result means the game made no
// track.
std::optional<std::uint64_t> build_track(std::uint64_t e, std::uint64_t b, std::int32_t v, const Hooks& hooks) {
    const std::uint64_t manager = peek<std::uint64_t>(base() + MANAGER);
    const std::uint32_t bank = peek<std::uint32_t>(peek<std::uint64_t>(e + 0x2F8) + 0xC);
    const std::uint32_t category = peek<std::uint32_t>(peek<std::uint64_t>(e + 0x2F0) + 8);
    const std::uint16_t slot_value = peek<std::uint16_t>(b + 0x8);
    game_call<void>(17, e + 0x2D0);
    alignas(16) std::array<std::uint8_t, 1024> setup{};
    const auto s = reinterpret_cast<std::uint64_t>(setup.data());
    game_call<void>(9, s);
    poke<float>(s + 0x14C, hooks.setup_volume);
    poke<std::uint64_t>(s + 0x2E0, game_call<std::uint64_t>(12, std::uint32_t{0x44E21C90}));
    poke<std::uint32_t>(s + 0x308, 2);
    poke<std::uint16_t>(s + 0x384, slot_value);
    poke<std::uint8_t>(s + 0x391, peek<std::uint8_t>(base() + SETUP_BYTE));
    // Only the low byte of the sum is kept: v = 2 gives 0x5D.
    poke<std::uint8_t>(s + 0x394, static_cast<std::uint8_t>(v + 0x5B));
    poke<std::uint8_t>(s + 0x395, 0xFF);
    // Sets one bit and keeps the others as function 9 left them.
    poke<std::uint8_t>(s + 0x396, peek<std::uint8_t>(s + 0x396) | 0x20);
    game_call<void>(10, s, category);
    game_call<void>(13, manager + 0xB88, bank, e + 0x340, s);
    if (hooks.finish_setup) game_call<void>(11, s + 0x37A);
    const std::uint64_t track = track_of_emitter(e);
    if (track != 0) poke<std::uint32_t>(e + 0x9C, static_cast<std::uint32_t>(v));
    game_call<void>(18, e + 0x2D0);
    if (track == 0) return std::nullopt;
    return track;
}

// Writes one side value to each of the track's two voices. It stops at the first voice that is
// missing or of another kind, leaving that one and any after it untouched.
void set_sides(std::uint64_t track, const Hooks& hooks) {
    const std::uint8_t pool = peek<std::uint8_t>(track + 0x7E);
    const std::uint64_t pools = peek<std::uint64_t>(base() + VOICE_POOLS);
    const std::uint64_t array = peek<std::uint64_t>(pools + pool * 0x8AD0 + 0x8AB8);
    const std::uint32_t numbers = peek<std::uint32_t>(track + 0xB4);
    for (int i = 0; i < 2; ++i) {
        // Two 16-bit voice numbers share one word, the low half first: 0x00050003 means voices 3
        // and 5. 0xFFFF marks an unused place.
        const std::uint32_t n = (numbers >> (16 * i)) & 0xFFFF;
        if (n == 0xFFFF) return;
        const std::uint64_t voice = array + n * 0x260;
        if (peek<std::uint8_t>(peek<std::uint64_t>(voice + 0x18)) != 0x11) return;
        poke<std::uint8_t>(voice + 0x1F8, hooks.sides[i]);
    }
}

void clear_flag(std::uint64_t track, std::uint64_t stream) {
    const std::uint64_t voice = game_call<std::uint64_t>(16, peek<std::uint16_t>(track + 0x108));
    // The voice is changed only while it still plays this block's stream; otherwise the flag would
    // be cleared for somebody else's sound.
    if (voice != 0 && peek<std::uint64_t>(voice + 0x50) == stream) poke<std::uint8_t>(voice + 0x7D, 0);
}

// Tops the ring up with the pattern in three steps: reserve a run of frame numbers, write the
// samples, then publish the new positions. Samples go in before the positions move, so the game is
// not told of data that is not there yet.
void fill_ring(std::uint64_t b, const Hooks& hooks) {
    const std::uint32_t w = peek_position(b + 0xF44);
    const std::uint32_t f = peek_position(b + 0xF48);
    // The comparison avoids an unsigned wrap: a fill above RING would otherwise look like a huge
    // free space.
    const std::uint32_t free = f > RING ? 0 : RING - f;
    if (w >= RING || free < 1024) return;
    // Rounds down to whole frames of 4 bytes, two 16-bit samples each: 1030 free bytes give 1028,
    // which is 257 frames.
    const std::uint32_t n = free & ~3u;
    std::uint64_t frame = 0;
    {
        // LOCK covers only the reservation of frame numbers, so the pattern runs on from one fill
        // to the next and the lock is not held while samples are written.
        std::lock_guard guard(LOCK);
        std::uint64_t& written = records().written[b];
        frame = written;
        written += n / 4;
    }
    for (std::uint32_t i = 0; i < n / 4; ++i) {
        // Wraps per frame: from w = 95996, frame 0 goes to 95996 and frame 1 to 0.
        const std::uint32_t at = (w + 4 * i) % RING;
        const std::int16_t left = pattern_left(frame + i);
        poke<std::int16_t>(b + 0x1000 + at, left);
        poke<std::int16_t>(b + 0x1000 + at + 2, static_cast<std::int16_t>(-left));
    }
    if (hooks.lock_fill) game_call<void>(17, b + 0xF10);
    // The fill level is read again under the lock because the game may have drained the ring since
    // the first read; adding n to the old value would bring the drained bytes back. The write
    // position is not read again, so nothing else may move it meanwhile.
    const std::uint32_t fill = peek<std::uint32_t>(b + 0xF48);
    poke<std::uint32_t>(b + 0xF44, (w + n) % RING);
    poke<std::uint32_t>(b + 0xF48, fill + n);
    if (hooks.lock_fill && hooks.release_stream_lock) game_call<void>(18, b + 0xF10);
}

void setup_track(std::uint64_t e, std::uint64_t b, std::int32_t v, const Hooks& hooks) {
    // An emitter that already has a track is left alone, so repeated hook calls do not build a
    // second one.
    if (v == -1 || peek<std::uint32_t>(e + 0x94) == 2 || track_of_emitter(e) != 0) return;
    const auto track = build_track(e, b, v, hooks);
    if (!track) return;
    // Marks the block as having a track from the hooks, which keeps run_hooked_slot looking after
    // it even when v returns to -1.
    poke<std::uint32_t>(b + 0x7F8, ++GENERATION);
    game_call<void>(21, b + 0xF00);
    if (hooks.mark_sides) set_sides(*track, hooks);
    game_call<std::uint8_t>(15, *track, b + 0xF00, std::uint64_t{2}, std::uint64_t{48000});
    fill_ring(b, hooks);
}

std::atomic<bool> STALL{false};
std::atomic<std::uint32_t> RUNNING{0};

// Counts the game thread in a hook for as long as it is there.
struct InHook {
    InHook() { ++RUNNING; }
    ~InHook() { --RUNNING; }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;
};

// Shared body of hooks 7 and 11: sets up a track if one is due, runs the game's function, then
// looks after whatever track remains. The game's result is passed back unchanged.
std::uint32_t run_hooked_slot(std::size_t slot, std::uint64_t e) {
    // Comes before the stall loop, so a thread held there is counted by hooks_running.
    const InHook in_hook;
    ++CALLS[slot];
    while (STALL.load()) platform::sleep_ms(1);
    // The emitter lies 0xB00 into its block, so the block is found by subtraction. This holds only
    // for emitters laid out by make_block.
    const std::uint64_t b = e - 0xB00;
    Hooks hooks;
    {
        std::lock_guard guard(LOCK);
        // Copied out so that LOCK is free again before fill_ring takes it; the mutex is not
        // recursive. A block without a record gets the default settings.
        hooks = records().hooks[b];
    }
    const std::int32_t v = peek<std::int32_t>(b + 0x61C);
    // With no value and no earlier track there is nothing to do. If the mark is still set, the
    // code goes on, so that a track that is ending is still fed and its mark is cleared once it is
    // gone.
    if (v == -1 && peek<std::uint32_t>(b + 0x7F8) == 0) return call_game_slot(slot, e);
    setup_track(e, b, v, hooks);
    const std::uint32_t result = call_game_slot(slot, e);
    // Asked again after the game's function, which may have made or dropped the track.
    const std::uint64_t track = track_of_emitter(e);
    if (track == 0) {
        poke<std::uint32_t>(b + 0x7F8, 0);
        return result;
    }
    if (hooks.mark_sides) set_sides(track, hooks);
    if (hooks.clear_voice_flag) clear_flag(track, b + 0xF00);
    fill_ring(b, hooks);
    return result;
}

std::uint32_t PALVO_CALL hook_7(std::uint64_t e) {
    return run_hooked_slot(7, e);
}
std::uint32_t PALVO_CALL hook_11(std::uint64_t e) {
    return run_hooked_slot(11, e);
}
std::uint32_t PALVO_CALL hook_25(std::uint64_t e) {
    const InHook in_hook;
    ++CALLS[25];
    // Clears the pointer that make_block stored at b + 0xBC0 before the game's function runs, so
    // that function finds null there.
    poke<std::uint64_t>(e + 0xC0, 0);
    return call_game_slot(25, e);
}

// The outside-audio sound's code, found as a plug-in finds it.
std::uint32_t outside_audio_code() {
    const std::uint64_t holder = game_call<std::uint64_t>(6, std::int32_t{1});
    const std::uint64_t bank = peek<std::uint64_t>(holder + 0x58);
    const std::uint64_t table = peek<std::uint64_t>(bank + 0x28);
    const std::uint32_t count = peek<std::uint32_t>(bank + 0x1C);
    for (std::uint32_t k = 0; k < count; ++k)
        if (peek<std::uint32_t>(table + 8 * k) == 0xE32D8E20) return k | 0x180000;
    // Zero can only mean not found, as even index 0 gives 0x180000.
    return 0;
}

constexpr std::uint64_t TEXT_LOOKUP = 0x37580D0;
std::atomic<std::uint64_t> TRAMPOLINE{0};
std::atomic<std::uint64_t> DETOUR_CALLS{0};

std::uint64_t PALVO_CALL text_detour(std::uint64_t context, std::uint32_t hash, std::uint64_t third,
                                     std::uint64_t fourth) {
    const InHook in_hook;
    ++DETOUR_CALLS;
    using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);
    // Calls on through the saved first bytes, not the lookup's own address, which now leads back
    // here. TRAMPOLINE must therefore be set before the patch becomes reachable.
    return reinterpret_cast<Lookup>(TRAMPOLINE.load())(context, hash, third, fourth);
}

// Writes the lookup's code bytes [from, to) as `bytes` has them.
void write_code(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
    const std::uint64_t at = base() + TEXT_LOOKUP;
    platform::Protection old = platform::Protection::read_execute;
    platform::protect(at, 16, platform::Protection::read_write_execute, &old);
    std::memcpy(reinterpret_cast<void*>(at + from), bytes + from, to - from);
    platform::protect(at, 16, old);
    platform::flush_instruction_cache(at, 16);
}

// Fills 16 bytes: a 6-byte jump through the address that directly follows it, the 8-byte address,
// and two one-byte no-ops as padding.
void jump_bytes(std::uint8_t* out, std::uint64_t target) {
    const std::uint8_t head[6] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(out, head, 6);
    std::memcpy(out + 6, &target, 8);
    out[14] = 0x90;
    out[15] = 0x90;
}

} // namespace

void patch_text_lookup(PatchOrder order, const std::function<void()>& between) {
    const std::uint64_t at = base() + TEXT_LOOKUP;
    const auto step = [&] {
        if (between) between();
    };
    // An existing trampoline is reused, so patching again after an unpatch neither allocates nor
    // saves the bytes a second time.
    if (TRAMPOLINE.load() == 0) {
        const std::uint64_t t = platform::allocate(64, platform::Protection::read_write_execute);
        // The bytes are copied unchanged, which works only because the lookup's first 16 bytes end
        // on a whole instruction and do not depend on their address.
        std::memcpy(reinterpret_cast<void*>(t), reinterpret_cast<const void*>(at), 16);
        jump_bytes(reinterpret_cast<std::uint8_t*>(t + 16), at + 16);
        TRAMPOLINE = t;
    }
    std::uint8_t patch[16];
    jump_bytes(patch, reinterpret_cast<std::uint64_t>(&text_detour));
    if (order == PatchOrder::in_order) {
        // EB FE jumps to itself. A thread that arrives during the change spins at the entry and
        // does not run half-written code, until the last write replaces these two bytes.
        const std::uint8_t wait[2] = {0xEB, 0xFE};
        write_code(wait, 0, 2);
        step();
    }
    write_code(patch, 2, 16);
    step();
    write_code(patch, 0, 2);
    step();
}

void unpatch_text_lookup() {
    const std::uint8_t wait[2] = {0xEB, 0xFE};
    std::uint8_t own[16];
    // The original bytes come from the trampoline, so a patch must have been made and reset_driver
    // must not have run since. The trampoline stays allocated for threads still inside it.
    std::memcpy(own, reinterpret_cast<const void*>(TRAMPOLINE.load()), 16);
    write_code(wait, 0, 2);
    write_code(own, 2, 16);
    write_code(own, 0, 2);
}

std::uint32_t hooks_running() {
    return RUNNING.load();
}

void stall_hooks(bool stall) {
    STALL = stall;
}

std::uint64_t detour_calls() {
    return DETOUR_CALLS.load();
}

std::int16_t pattern_left(std::uint64_t frame) {
    // Gives 1 to 1000 and never 0, so a written frame can be told from silence: frame 0 gives 1,
    // frame 999 gives 1000 and frame 1000 gives 1 again.
    return static_cast<std::int16_t>(frame % 1000 + 1);
}

std::uint64_t make_block(std::uint32_t id, std::size_t template_index, const BlockValues& values) {
    const std::uint64_t b = platform::allocate(BLOCK_SIZE, platform::Protection::read_write);
    // Before the driver's blocks join it, the radio list holds the game's stations.
    const std::uint64_t source = peek<std::uint64_t>(peek<std::uint64_t>(radio_manager_address() + 0x40 + 8 * template_index) + 0x360);
    std::memcpy(reinterpret_cast<void*>(b + 0x800), reinterpret_cast<const void*>(source), 64);
    poke<std::uint32_t>(b + 0x808, id);
    // The last 8 of the 64 copied bytes belong to the template station and are not carried over.
    std::memset(reinterpret_cast<void*>(b + 0x800 + 56), 0, 8);
    const std::uint32_t code = outside_audio_code();
    const std::uint8_t head[8] = {0x0F, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0};
    std::memcpy(reinterpret_cast<void*>(b + 0x900), head, 8);
    poke<std::uint32_t>(b + 0x908, id);
    poke<std::uint32_t>(b + 0x90C, code);
    poke<std::uint32_t>(b + 0x910, 0xFFFFFFFF);

    // Construction is given the layout at b + 0x800, so the copy and the new id must be in place
    // first.
    game_call<void>(0, b, b + 0x800);
    game_call<void>(1, b);
    poke<std::uint8_t>(b + 0x651, values.fresh);
    game_call<std::uint64_t>(19, b + 0xF00);
    poke<std::uint32_t>(b + 0xF58, 1);
    // The ring starts 4096 bytes in and RING is 96000, which together are exactly BLOCK_SIZE. A
    // larger ring_bytes would describe memory beyond the block.
    game_call<void>(20, b + 0xF00, b + 0x1000, values.ring_bytes, values.loop, values.parts);
    poke<std::uint32_t>(b + 0x940, 0);
    poke<std::uint32_t>(b + 0x944, 7000);

    alignas(16) std::array<std::uint8_t, 320> descriptor{};
    const auto d = reinterpret_cast<std::uint64_t>(descriptor.data());
    game_call<void>(5, d);
    const std::uint64_t object = game_call<std::uint64_t>(6, std::int32_t{2});
    poke<std::uint64_t>(d + 0x10, game_call<std::uint64_t>(7, object, std::uint32_t{0x2BE42A81}, std::uint32_t{0x1C}));
    poke<std::uint64_t>(d + 0x18, b + 0x900);
    game_call<void>(2, b + 0xB00);
    // Only the low byte of the result counts, as for a function returning bool, whose upper
    // register bits are unspecified.
    if ((game_call<std::uint64_t>(3, b + 0xB00, b, d) & 0xFF) == 0) return 0;
    poke<double>(b + 0xE50, values.distance);
    poke<std::uint64_t>(b + 0xBC0, b + 0x940);
    poke<std::uint32_t>(b + 0xBB8, 1);
    poke<std::uint32_t>(b + 0xBBC, 1);
    poke<std::uint64_t>(b + 0x20, b + 0xB00);
    poke<std::uint32_t>(b + 0x14, 1);
    poke<float>(b + 0xD10, values.volume);
    return b;
}

void hook_block(std::uint64_t block, Hooks hooks) {
    {
        std::lock_guard guard(LOCK);
        // Recorded before the table is switched, so the first game thread to enter a hook already
        // finds its settings.
        records().hooks[block] = hooks;
    }
    std::array<std::uint64_t, 27> table;
    for (std::size_t slot = 0; slot < table.size(); ++slot) table[slot] = game_slot(slot);
    table[7] = reinterpret_cast<std::uint64_t>(&hook_7);
    table[11] = reinterpret_cast<std::uint64_t>(&hook_11);
    table[25] = reinterpret_cast<std::uint64_t>(&hook_25);
    // The copy takes 27 * 8 = 216 bytes and ends below the emitter at 0xB00. It is complete before
    // the emitter is pointed at it, so no half-filled table is in use.
    std::memcpy(reinterpret_cast<void*>(block + 0xA00), table.data(), sizeof table);
    poke<std::uint64_t>(block + 0xB00, block + 0xA00);
}

void unhook_block(std::uint64_t block) {
    // The emitter keeps using the block's copy, so the block must stay allocated. A thread that
    // entered a hook earlier may still be inside; hooks_running tells.
    for (const std::size_t slot : {7, 11, 25}) poke<std::uint64_t>(block + 0xA00 + 8 * slot, game_slot(slot));
}

void list_blocks(std::initializer_list<std::uint64_t> blocks) {
    const std::uint64_t manager = radio_manager_address();
    std::uint32_t count = peek<std::uint32_t>(manager + 0x840);
    // Entries are written before the count that makes them visible, and the changed flag comes
    // last. They start at 0x40 with 8 bytes each, so 256 fit below the count at 0x840.
    for (const std::uint64_t b : blocks) poke<std::uint64_t>(manager + 0x40 + 8 * count++, b);
    poke<std::uint32_t>(manager + 0x840, count);
    poke<std::uint8_t>(manager + 0x978, 1);
}

void restart(std::uint64_t block) {
    game_call<void>(4, block + 0xB00, 0.0);
}


std::uint64_t hook_calls(std::size_t slot) {
    return CALLS.at(slot).load();
}

std::uint64_t frames_written(std::uint64_t block) {
    std::lock_guard guard(LOCK);
    // A block that was never filled reads as 0.
    return records().written[block];
}

void reset_driver() {
    std::lock_guard guard(LOCK);
    // Blocks that are still hooked fall back to the default Hooks from here on.
    records().hooks.clear();
    records().written.clear();
    for (auto& c : CALLS) c = 0;
    TRAMPOLINE = 0; // a new image has its own lookup
    DETOUR_CALLS = 0;
}

void release_driver_records() {
    std::lock_guard guard(LOCK);
    delete RECORDS;
    RECORDS = nullptr;
}

} // namespace standin_game::testing
