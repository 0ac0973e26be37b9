// What a test can see of the game. The radio list and display table are
// read the way the plug-in writes them (checked reads, since the plug-in may
// have put anything there); texts go through the game's text lookup code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "platform/abi.h"
#include "world.h"

namespace standin_game {
namespace {

// The fields taken from a 24-byte table entry: id at +0, label at +4 and logo at +8. The last 8
// bytes are not used.
struct DisplayEntry {
    std::uint32_t id = 0;
    std::uint32_t label = 0;
    std::uint64_t logo = 0;
};

// Finds the first entry with this id, so a later duplicate has no effect. An unreadable table
// pointer or count, or a count of 0, gives none, the same as an id that is not there.
std::optional<DisplayEntry> display_entry(const World& w, std::uint32_t id) {
    const auto table = checked_load<std::uint64_t>(w.manager + manager_field::DISPLAY_TABLE);
    const auto count = checked_load<std::uint16_t>(w.manager + manager_field::DISPLAY_COUNT);
    if (!table || !count || *count == 0) return std::nullopt;
    // One read of the whole table: the text readers come here all the time.
    std::vector<std::uint8_t> bytes(24 * std::size_t{*count});
    const std::size_t read = platform::read_memory(*table, bytes.data(), bytes.size());
    // Only entries that were read whole are looked at. If 60 of 72 bytes came back, entries 0 and
    // 1 are searched and the third, which would end at 72, is not.
    for (std::size_t i = 0; 24 * (i + 1) <= read; ++i) {
        DisplayEntry entry;
        std::memcpy(&entry.id, bytes.data() + 24 * i, 4);
        if (entry.id != id) continue;
        std::memcpy(&entry.label, bytes.data() + 24 * i + 4, 4);
        std::memcpy(&entry.logo, bytes.data() + 24 * i + 8, 8);
        return entry;
    }
    return std::nullopt;
}

// Resolves an entry in two calls: the first function of its table turns the entry into a resolved
// object, and the second turns that object into the address of the text. Both come from the
// entry's own table and are checked for being readable and not 0 before either is called.
std::optional<std::string> text_of_entry(std::uint64_t entry) {
    using Slot = std::uint64_t(PALVO_CALL*)(std::uint64_t);
    const auto table = checked_load<std::uint64_t>(entry);
    if (!table) return std::nullopt;
    const auto resolve = checked_load<std::uint64_t>(*table);
    const auto text = checked_load<std::uint64_t>(*table + 8);
    if (!resolve || !text || *resolve == 0 || *text == 0) return std::nullopt;
    const std::uint64_t resolved = reinterpret_cast<Slot>(*resolve)(entry);
    if (resolved == 0) return std::nullopt;
    // The address that comes back is not relied on: a text that is unreadable or has no terminator
    // within 4096 bytes gives none.
    return checked_text(reinterpret_cast<Slot>(*text)(resolved), 4096);
}

// Gathers what can be read and leaves the rest at its defaults, so a bad list entry still gives a
// view. Call it without the world mutex, which station_at and game_knows_texture take themselves.
RadioStationView view_of(World& w, std::uint64_t object, bool on_wheel) {
    RadioStationView view;
    view.object = object;
    view.on_wheel = on_wheel;
    // An address the game never registered keeps game_owned false, so false alone does not prove a
    // plug-in station.
    if (StationRecord* s = station_at(w, object)) view.game_owned = s->game_owned;
    // Id and order lie behind the layout pointer, at +8 and +12, and each is checked on its own:
    // one may be present without the other.
    if (const auto layout = checked_load<std::uint64_t>(object + station_field::LAYOUT)) {
        view.id = checked_load<std::uint32_t>(*layout + 8);
        view.order = checked_load<std::uint32_t>(*layout + 12);
    }
    view.slot_value = checked_load<std::uint16_t>(object + station_field::SLOT_VALUE).value_or(0xFFFF);
    if (view.id) {
        // Without an entry the label stays 0. With one, the name can still be missing when the
        // lookup has no text for the label.
        if (const auto entry = display_entry(w, *view.id)) {
            view.name_label = entry->label;
            view.name = look_up_text(entry->label);
            view.logo_texture = entry->logo;
            view.logo_known = entry->logo != 0 && game_knows_texture(entry->logo);
        }
    }
    return view;
}

// For example, 12 and 'S' give "12S".
std::string decimal_label(std::uint32_t number, char letter) {
    return std::to_string(number) + letter;
}

} // namespace

// Copies the addresses out under the mutex, so the result does not follow stations registered
// later. Without a world it is empty.
std::vector<std::uint64_t> game_stations() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    std::vector<std::uint64_t> objects;
    for (const StationRecord& s : w->stations)
        if (s.game_owned) objects.push_back(s.object);
    return objects;
}

std::vector<std::uint64_t> plugin_stations() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    std::vector<std::uint64_t> objects;
    for (const StationRecord& s : w->stations)
        if (!s.game_owned) objects.push_back(s.object);
    return objects;
}

std::uint64_t radio_manager() {
    World* w = world();
    return w == nullptr ? 0 : w->manager;
}

// Count and entries are read in two steps without a lock, so a writer in between can leave a new
// count with old entries or the other way round. The cap keeps a wild count from asking for a huge
// list; an unreadable count reads as 0.
std::vector<std::uint64_t> radio_list() {
    World* w = world();
    if (w == nullptr) return {};
    const std::uint32_t count = std::min<std::uint32_t>(
        checked_load<std::uint32_t>(w->manager + manager_field::COUNT).value_or(0), RADIO_LIST_CAPACITY);
    std::vector<std::uint64_t> list(count, 0); // entries that cannot be read stay 0
    if (count != 0) platform::read_memory(w->manager + manager_field::LIST, list.data(), 8 * count);
    return list;
}

std::uint32_t wheel_count() {
    World* w = world();
    return w == nullptr ? 0 : checked_load<std::uint32_t>(w->manager + manager_field::WHEEL).value_or(0);
}

std::vector<RadioStationView> radio_stations() {
    World* w = world();
    if (w == nullptr) return {};
    const std::vector<std::uint64_t> list = radio_list();
    const std::uint32_t wheel = wheel_count();
    std::vector<RadioStationView> views;
    // The wheel is the front part of the list: with a count of 2, the entries at 0 and 1 are on
    // it. The count is only compared, so one larger than the list simply puts every entry on the
    // wheel.
    for (std::size_t i = 0; i < list.size(); ++i) views.push_back(view_of(*w, list[i], i < wheel));
    return views;
}

std::vector<RadioStationView> wheel() {
    std::vector<RadioStationView> views = radio_stations();
    std::erase_if(views, [](const RadioStationView& v) { return !v.on_wheel; });
    // Stations without a readable order go last. The stable sort leaves equal orders as they stand
    // in the list, so the result is the same each time.
    std::stable_sort(views.begin(), views.end(), [](const RadioStationView& a, const RadioStationView& b) {
        return a.order.value_or(0xFFFFFFFF) < b.order.value_or(0xFFFFFFFF);
    });
    return views;
}

// Calls the code at its address in the image, so whatever is patched in there gives the answer. An
// entry of 0 means the label is unknown; otherwise text_of_entry turns the entry into text.
std::optional<std::string> look_up_text(std::uint32_t label_hash) {
    using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);
    World* w = world();
    if (w == nullptr) return std::nullopt;
    const auto lookup = reinterpret_cast<Lookup>(w->base + TEXT_LOOKUP_OFFSET);
    const std::uint64_t entry = lookup(w->text_context, label_hash, 1, 0);
    if (entry == 0) return std::nullopt;
    return text_of_entry(entry);
}

// Needs only the display table, so it also finds the name of a station that is not on the radio
// list.
std::optional<std::string> station_name(std::uint32_t id) {
    World* w = world();
    if (w == nullptr) return std::nullopt;
    const auto entry = display_entry(*w, id);
    return entry ? look_up_text(entry->label) : std::nullopt;
}

// Follows the reference at 0xC0 of the emitter to a number at +4 and looks up two labels made from
// it: 12 asks for "12S" and "12A". No reference gives none, while a number without texts gives a
// result whose title and artist are empty.
std::optional<NowPlaying> now_playing(std::uint64_t station) {
    if (world() == nullptr) return std::nullopt;
    const auto reference = checked_load<std::uint64_t>(station + station_field::EMITTER + 0xC0);
    if (!reference || *reference == 0) return std::nullopt;
    const auto number = checked_load<std::uint32_t>(*reference + 4);
    if (!number) return std::nullopt;
    return NowPlaying{look_up_text(game_label_hash(decimal_label(*number, 'S'))),
                      look_up_text(game_label_hash(decimal_label(*number, 'A')))};
}

std::uint64_t tuned_station() {
    World* w = world();
    return w == nullptr ? 0 : checked_load<std::uint64_t>(w->manager + manager_field::TUNED).value_or(0);
}

std::optional<TrackView> track_of(std::uint64_t station) {
    World* w = world();
    if (w == nullptr) return std::nullopt;
    // Must come before the guards below, since station_at takes the world mutex itself.
    StationRecord* s = station_at(*w, station);
    if (s == nullptr) return std::nullopt;
    // Station lock first, then world mutex: release_track is entered with the station's lock held
    // and takes the mutex inside, so the opposite order here could deadlock.
    std::lock_guard lock(s->lock);
    std::lock_guard guard(w->mutex);
    const TrackRecord* t = s->track == 0 ? nullptr : track_at(*w, s->track);
    if (t == nullptr) return std::nullopt;
    TrackView view;
    view.track = t->address;
    view.stream_attached = t->stream != 0;
    // Without a stream voice the address is 0 and stream_held keeps its default of true, so read
    // it together with stream_attached.
    if (const std::uint64_t v = voice_at(*w, STREAM_VOICE_POOL, t->stream_voice))
        view.stream_held = load<std::uint8_t>(v + voice_field::HELD) != 0;
    for (int i = 0; i < 2; ++i)
        if (const std::uint64_t v = voice_at(*w, TRACK_VOICE_POOL, t->voices[i]))
            view.sides[i] = load<std::uint8_t>(v + voice_field::SIDE);
    // Copied whole, categories included, so the view stays valid after the track is released.
    view.setup = t->setup;
    return view;
}

std::uint64_t game_slot_calls(std::uint64_t station, std::size_t slot) {
    World* w = world();
    // The slot is checked first because it indexes the record's array of counters directly.
    if (w == nullptr || slot >= EMITTER_VTABLE_SLOTS) return 0;
    StationRecord* s = station_at(*w, station);
    if (s == nullptr) return 0;
    std::lock_guard guard(w->mutex);
    return s->game_slot_calls[slot];
}

// Gives 0 for an unknown station as well as for one whose ring was never drained.
std::uint64_t drained_bytes(std::uint64_t station) {
    World* w = world();
    if (w == nullptr) return 0;
    StationRecord* s = station_at(*w, station);
    if (s == nullptr) return 0;
    std::lock_guard guard(w->mutex);
    return s->drained_bytes;
}

std::vector<LoadedTexture> loaded_textures() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    std::vector<LoadedTexture> result;
    for (const LoadedTextureRecord& t : w->loaded_textures) result.push_back({t.path, t.name_hash});
    return result;
}

// Takes the world mutex, so it cannot be called from code that already holds it, such as the loops
// over the records above.
bool game_knows_texture(std::uint64_t name_hash) {
    World* w = world();
    if (w == nullptr) return false;
    std::lock_guard guard(w->mutex);
    return w->known_textures.count(name_hash) != 0;
}

// A copy of the list so far. Reading does not clear it, so a later call gives the same problems
// again along with new ones.
std::vector<std::string> game_problems() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    return w->problems;
}

} // namespace standin_game
