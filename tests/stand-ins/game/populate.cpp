/*
 * Fills a fresh image with the objects its stub functions work on. populate_world first commits
 * the fixed data pages, then takes objects from the game heap, links them by writing addresses at
 * fixed offsets, and finally stores the global pointers that lead to them. The World keeps the
 * same addresses for use from C++. Helpers share one Heap, whose failure flag stays set, so an
 * allocation that fails anywhere makes the whole image fail.
 */
#include "populate.h"

#include <cstdio>

#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "stubs.h"

namespace standin_game {
namespace {

// Every allocation of a new image succeeds or the image is not made.
struct Heap {
    // Stays false after the first failure, even if a later, smaller request succeeds, so one check
    // can cover several allocations.
    bool ok = true;
    std::uint64_t operator()(std::size_t size) {
        const std::uint64_t at = game_allocate(size);
        ok = ok && at != 0;
        return at;
    }
};

// The entry holds its vtable, the address of the characters and the loaded mark. A later text with
// the same hash takes the earlier one's place, so texts from the options can replace the sample
// text.
void add_text(World& w, Heap& heap, std::uint32_t hash, const std::string& text) {
    const std::uint64_t chars = heap(text.size() + 1);
    const std::uint64_t entry = heap(0x20);
    if (!heap.ok) return;
    std::memcpy(reinterpret_cast<void*>(chars), text.c_str(), text.size() + 1);
    store<std::uint64_t>(entry, w.text_entry_vtable);
    store<std::uint64_t>(entry + 8, chars);
    store<std::uint64_t>(entry + 0x10, TEXT_ENTRY_LOADED);
    w.text_entries[hash] = entry;
}

// A sound hash of the table that is never the outside-audio one.
std::uint32_t other_sound(std::uint32_t index) {
    // The odd multiplier gives each index its own value modulo 2^32: index 0 gives 0x7F4A7C15 and
    // index 1 gives 0x1D81F5C6.
    std::uint32_t h = index * 0x9E3779B1u + 0x7F4A7C15u;
    return h == OUTSIDE_AUDIO_HASH ? h + 1 : h;
}

// Builds the chain from holder (+0x58) to bank (+0x28) to table, with the entry count at bank +
// 0x1C. Each 8-byte entry is a hash followed by its own index.
bool make_sound_table(World& w, Heap& heap) {
    w.sound_holder = heap(0x100);
    const std::uint64_t bank = heap(0x100);
    w.sound_table = heap(8 * SOUND_TABLE_ENTRIES);
    w.sound_category_object = heap(0x40);
    if (!heap.ok) return false;
    store<std::uint64_t>(w.sound_holder + 0x58, bank);
    store<std::uint64_t>(bank + 0x28, w.sound_table);
    store<std::uint32_t>(bank + 0x1C, SOUND_TABLE_ENTRIES);
    for (std::uint32_t i = 0; i < SOUND_TABLE_ENTRIES; ++i) {
        store<std::uint32_t>(w.sound_table + 8 * i, other_sound(i));
        store<std::uint32_t>(w.sound_table + 8 * i + 4, i);
    }
    // Replaces only the hash and leaves the entry's index. With the fault set the hash is nowhere
    // in the table, because other_sound avoids it.
    if (!w.faults.no_outside_audio_sound)
        store<std::uint32_t>(w.sound_table + 8 * w.outside_audio_index, OUTSIDE_AUDIO_HASH);
    return true;
}

bool make_voices(World& w, Heap& heap) {
    w.pools = heap(2 * VOICE_POOL_SIZE);
    for (std::size_t pool = 0; pool < 2; ++pool) {
        const std::uint64_t array = heap(VOICES_PER_POOL * VOICE_SIZE);
        // Also catches a failed pools allocation, before anything is written through that address.
        if (!heap.ok) return false;
        store<std::uint64_t>(w.pools + pool * VOICE_POOL_SIZE + VOICE_POOL_ARRAY, array);
    }
    const std::uint8_t kinds[3] = {TRACK_VOICE_KIND, STREAM_VOICE_KIND, OTHER_VOICE_KIND};
    for (std::size_t k = 0; k < 3; ++k) {
        w.voice_kinds[k] = heap(16);
        if (!heap.ok) return false;
        store<std::uint8_t>(w.voice_kinds[k], kinds[k]);
    }
    w.tracks.resize(TRACK_CAPACITY);
    // Nothing is written to the tracks here, so checking the heap once at the end is enough.
    for (TrackRecord& t : w.tracks) t.address = heap(TRACK_SIZE);
    return heap.ok;
}

std::string station_name_label(std::uint32_t id) {
    char text[32];
    // Eight padded digits keep the length fixed: id 0x1234 gives RADIO_NAME_00001234, 19
    // characters in a buffer of 32.
    std::snprintf(text, sizeof text, "RADIO_NAME_%08X", id);
    return text;
}

// Makes each station the way the game would, from a 64-byte layout, and enters it in the manager's
// list and the display table. More stations than the list can hold fail the image.
bool make_game_stations(World& w, Heap& heap) {
    const auto& specs = w.options.stations;
    if (specs.size() > RADIO_LIST_CAPACITY) return false;
    // Rows are 24 bytes: id, name label, then logo texture at +8. The extra row keeps the size
    // above zero when there are no stations.
    const std::uint64_t table = heap((specs.size() + 1) * 24);
    if (!heap.ok) return false;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const GameStationSpec& spec = specs[i];
        const std::uint64_t b = heap(GAME_STATION_SIZE);
        const std::uint64_t layout = heap(64);
        if (!heap.ok) return false;
        // Bytes the game does not explain get a pattern of their station,
        // so a copied layout shows where it came from.
        for (std::uint64_t at = 0; at < 64; ++at)
            store<std::uint8_t>(layout + at, static_cast<std::uint8_t>(0x40 + 4 * i + at));
        // These fields overwrite parts of the pattern; other bytes keep it, such as byte 4 of
        // station 2, which stays 0x40 + 8 + 4 = 0x4C.
        store<std::uint32_t>(layout + 0, spec.flags);
        store<std::uint32_t>(layout + 8, spec.id);
        store<std::uint32_t>(layout + 12, spec.order);
        store<std::uint32_t>(layout + 56, spec.at_56);
        store<std::uint32_t>(layout + 60, spec.rank);

        // The record must exist before the object and its emitter are constructed, as both calls
        // work on it.
        StationRecord& s = register_station(w, b, true);
        construct_station_object(w, s, layout);
        s.stage = 2;
        store<std::uint8_t>(b + station_field::FRESH, 0);
        store<std::uint16_t>(b + station_field::SLOT_VALUE, static_cast<std::uint16_t>(i));
        construct_station_emitter(w, s);
        const std::uint64_t e = b + station_field::EMITTER;
        store<std::uint32_t>(e + emitter_field::STATE, EMITTER_READY);
        store_shared<double>(e + emitter_field::POSITION, 0.0);
        // Both lists keep the order of the specs, so the tuned_station index below picks the same
        // station in either.
        store<std::uint64_t>(w.manager + manager_field::LIST + 8 * i, b);
        w.previous_list.push_back(b);

        const std::uint32_t label = game_label_hash(station_name_label(spec.id));
        // add_text reports no failure itself; the next heap.ok check, here or in populate_world,
        // catches it.
        add_text(w, heap, label, spec.name);
        store<std::uint32_t>(table + 24 * i, spec.id);
        store<std::uint32_t>(table + 24 * i + 4, label);
        store<std::uint64_t>(table + 24 * i + 8, spec.logo_texture);
        if (spec.logo_texture != 0) w.known_textures.insert(spec.logo_texture);
    }
    const auto count = static_cast<std::uint32_t>(specs.size());
    store<std::uint32_t>(w.manager + manager_field::COUNT, count);
    // The wheel count can be set apart from the number of stations and follows it when no value is
    // given.
    store<std::uint32_t>(w.manager + manager_field::WHEEL, w.options.wheel_count.value_or(count));
    store<std::uint64_t>(w.manager + manager_field::DISPLAY_TABLE, table);
    store<std::uint16_t>(w.manager + manager_field::DISPLAY_COUNT, static_cast<std::uint16_t>(count));
    store<std::uint16_t>(w.manager + manager_field::DISPLAY_COUNT_COPY, static_cast<std::uint16_t>(count));
    // A missing or out-of-range choice leaves no station tuned, since the manager's memory starts
    // zeroed.
    if (w.options.tuned_station && *w.options.tuned_station < specs.size()) {
        const std::uint64_t tuned = w.previous_list[*w.options.tuned_station];
        store<std::uint64_t>(w.manager + manager_field::TUNED, tuned);
        store<std::int32_t>(tuned + station_field::ACTIVITY, w.options.radio_channel);
    }
    return true;
}

} // namespace

// Follows the fault at the time of the call: the real manager, 0, or an address in the heap guard
// that cannot be read.
void show_manager_pointer(World& w) {
    const std::uint64_t pointer = w.faults.manager == ManagerPointer::present  ? w.manager
                                  : w.faults.manager == ManagerPointer::none ? 0
                                                                             : w.unreadable_address;
    store<std::uint64_t>(w.base + RADIO_MANAGER_POINTER_OFFSET, pointer);
}

bool populate_world(World& w) {
    const std::uint64_t base = w.base;
    // All commits come before the first store, because each one zeroes whole pages and would erase
    // values already written to a shared page.
    for (const std::uint64_t offset : {RADIO_MANAGER_POINTER_OFFSET, EMITTER_VTABLE_OFFSET, VOICE_POOLS_POINTER_OFFSET,
                                       SETUP_BYTE_OFFSET, TEXTURE_FILE_COUNT_OFFSET, TEXTURE_LOADER_READY_OFFSET})
        if (!commit_image_pages(base + offset, 8)) return false;

    Heap heap;
    w.manager = heap(MANAGER_SIZE);
    w.category_object = heap(0x40);
    w.bank_object = heap(0x40);
    w.mix_group = heap(0x40);
    w.text_context = heap(16);
    w.text_entry_vtable = heap(8 * TEXT_ENTRY_SLOTS);
    w.body = heap(0x100);
    w.radio = heap(0x100);
    w.audio_controller = heap(0x40);
    const std::uint64_t loader = heap(0x40);
    if (!heap.ok || !make_sound_table(w, heap) || !make_voices(w, heap)) return false;
    store<std::uint64_t>(w.manager + manager_field::TRACK_FACTORY, 0x5254434146524B54u);
    store<std::uint32_t>(w.category_object + 8, EMITTER_CATEGORY);
    store<std::uint32_t>(w.bank_object + 0xC, SOUND_BANK);
    store<std::uint32_t>(w.text_context, 0);
    store<std::uint32_t>(w.text_context + 4, 0xFFFFFFFF);
    for (std::size_t slot = 0; slot < TEXT_ENTRY_SLOTS; ++slot)
        store<std::uint64_t>(w.text_entry_vtable + 8 * slot,
                             base + TEXT_ENTRY_SLOT_CODE_OFFSET + SLOT_CODE_STRIDE * slot);
    add_text(w, heap, SAMPLE_TEXT_LABEL, "Radio");
    for (const auto& [hash, text] : w.options.texts) add_text(w, heap, hash, text);
    // The second check catches a failed name text of the last station, which the loop has no later
    // turn to notice.
    if (!make_game_stations(w, heap) || !heap.ok) return false;

    show_manager_pointer(w);
    // Points each slot at the jump stub code_blocks placed for it. This must happen before the
    // protect at the end makes the page read-only.
    for (std::size_t slot = 0; slot < EMITTER_VTABLE_SLOTS; ++slot)
        store<std::uint64_t>(base + EMITTER_VTABLE_OFFSET + 8 * slot,
                             base + EMITTER_SLOT_CODE_OFFSET + SLOT_CODE_STRIDE * slot);
    store<std::uint64_t>(base + VOICE_POOLS_POINTER_OFFSET, w.pools);
    store<std::uint8_t>(base + SETUP_BYTE_OFFSET, SETUP_BYTE_VALUE);
    store<std::uint32_t>(base + TEXTURE_FILE_COUNT_OFFSET,
                         w.faults.full_texture_table ? MAX_TEXTURE_FILES : w.options.texture_file_count);
    // A stored 0 stands for a loader that is not ready.
    store<std::uint64_t>(base + TEXTURE_LOADER_READY_OFFSET, w.options.texture_loader_ready ? loader : 0);
    // The table is the game's read-only data.
    return platform::protect(base + EMITTER_VTABLE_OFFSET, 8 * EMITTER_VTABLE_SLOTS, platform::Protection::read);
}

} // namespace standin_game
