// Game functions 0 to 8: station objects, their emitters and the endless
// track of outside audio.
#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "world.h"

namespace standin_game::behaviour {
namespace {

// What game function 7 gives for the radio's station category.
std::uint64_t category_value(const World& w) {
    // The XOR makes the value differ from the object's own address, so a descriptor that carries
    // the object instead of function 7's result fails the category check in function 3.
    return w.sound_category_object ^ 0x5C00000000000000u;
}

// The sound an endless track's reference names, when it is outside audio.
bool sound_reference_valid(const World& w, std::uint64_t reference, std::uint32_t id, std::string& why) {
    // The 20 bytes are a fixed head (0 to 7), the station id (8 to 11), the sound code (12 to 15)
    // and a fixed tail (16 to 19). Every failing path must set why: the caller looks at that text
    // and not at the returned value.
    std::uint8_t bytes[20];
    if (platform::read_memory(reference, bytes, sizeof bytes) != sizeof bytes) {
        why = "the sound reference cannot be read";
        return false;
    }
    static const std::uint8_t HEAD[8] = {0x0F, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x00};
    static const std::uint8_t TAIL[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::uint32_t station = 0;
    std::uint32_t code = 0;
    std::memcpy(&station, bytes + 8, 4);
    std::memcpy(&code, bytes + 12, 4);
    if (std::memcmp(bytes, HEAD, 8) != 0 || std::memcmp(bytes + 16, TAIL, 4) != 0) {
        why = "the sound reference is not one";
        return false;
    }
    if (station != id) {
        why = "the sound reference names station " + hex(station) + ", not " + hex(id);
        return false;
    }
    // The low 19 bits of the code are the table index and the bits above them must equal
    // SOUND_CODE_BITS. The index is checked before the load, so the read stays inside the table.
    // The caller holds the world's mutex for it.
    const std::uint32_t index = code & 0x7FFFF;
    if ((code & ~0x7FFFFu) != SOUND_CODE_BITS || index >= SOUND_TABLE_ENTRIES ||
        load<std::uint32_t>(w.sound_table + 8 * index) != OUTSIDE_AUDIO_HASH) {
        why = "sound code " + hex(code) + " is not the outside-audio sound";
        return false;
    }
    return true;
}

} // namespace

// First step of a station's life: the record must be at stage 0 here, function 1 takes it from
// stage 1 to 2, and function 3 accepts a track only at stage 2. An unreadable block or layout ends
// the call before anything is registered.
void PALVO_CALL construct_station(std::uint64_t block, std::uint64_t layout) {
    if (probed(0, {word(block), word(layout)})) return;
    World* w = world();
    if (w == nullptr) return;
    if (!readable(block, GAME_STATION_SIZE) || !readable(layout, 64)) {
        report_problem("game function 0: station " + hex(block) + " or layout " + hex(layout) + " cannot be read");
        return;
    }
    // One object per station id: the wheel would show a second one beside it.
    const std::uint32_t id = load<std::uint32_t>(layout + 8);
    // The addresses are copied under the mutex and the game's memory is read after it is released.
    // Stations the game owns and this block itself are left out of the comparison.
    std::vector<std::uint64_t> objects;
    {
        std::lock_guard guard(w->mutex);
        for (const StationRecord& other : w->stations)
            if (!other.game_owned && other.object != block) objects.push_back(other.object);
    }
    // A duplicate id is reported but does not stop the construction. The peeks return optionals,
    // so an object whose layout cannot be read is passed over.
    for (const std::uint64_t other : objects) {
        const auto other_layout = peek_game<std::uint64_t>(other + station_field::LAYOUT);
        if (other_layout && peek_game<std::uint32_t>(*other_layout + 8) == id)
            report_problem("game function 0: station id " + hex(id) + " has an object at " + hex(other) +
                           " already; " + hex(block) + " would be a second one");
    }
    StationRecord& s = register_station(*w, block, false);
    std::lock_guard station(s.lock);
    if (s.stage != 0) report_problem("game function 0: station " + hex(block) + " constructed again");
    construct_station_object(*w, s, layout);
}

// Moves the station from stage 1 to 2 and does nothing else. Calling it before function 0, or a
// second time, finds another stage and is reported.
void PALVO_CALL finish_station(std::uint64_t block) {
    if (probed(1, {word(block)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_at(*w, block);
    if (s == nullptr || s->stage != 1) {
        report_problem("game function 1: " + hex(block) + " is not a station after its first step");
        return;
    }
    std::lock_guard station(s->lock);
    s->stage = 2;
}

void PALVO_CALL construct_emitter(std::uint64_t emitter) {
    if (probed(2, {word(emitter)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_of_emitter(*w, emitter);
    // Any stage from 1 on will do, so the emitter may be constructed before or after function 1.
    if (s == nullptr || s->stage < 1) {
        report_problem("game function 2: " + hex(emitter) + " is not the emitter of a station");
        return;
    }
    std::lock_guard station(s->lock);
    construct_station_emitter(*w, *s);
}

// Checks the station, then the descriptor, and only then changes state. Each refusal returns a
// false byte and leaves the emitter as it was, so restart_emitter does not start it on the
// strength of this call.
std::uint64_t PALVO_CALL accept_endless_track(std::uint64_t emitter, std::uint64_t block, std::uint64_t descriptor) {
    if (probed(3, {word(emitter), word(block), word(descriptor)})) return 0;
    World* w = world();
    if (w == nullptr) return byte_result(false);
    StationRecord* s = station_at(*w, block);
    if (s == nullptr || emitter != block + station_field::EMITTER || s->stage != 2 || !s->emitter_constructed) {
        report_problem("game function 3: " + hex(emitter) + " is not the constructed emitter of station " + hex(block));
        return byte_result(false);
    }
    // The world's mutex is taken further down while this station lock is held. Code that needs
    // both must keep that order, or two threads could deadlock.
    std::lock_guard station(s->lock);
    const auto magic = checked_load<std::uint64_t>(descriptor + descriptor_field::MAGIC);
    const auto category = checked_load<std::uint64_t>(descriptor + descriptor_field::CATEGORY);
    const auto reference = checked_load<std::uint64_t>(descriptor + descriptor_field::SOUND);
    std::string why;
    // The order of the tests matters: category and reference are dereferenced only once all 320
    // bytes of the descriptor are known to be readable. The first failing test supplies the
    // reported reason.
    if (!magic || !readable(descriptor, 320)) why = "the track descriptor cannot be read";
    else if (*magic != DESCRIPTOR_MAGIC) why = "the track descriptor was not initialised";
    else if (*category != category_value(*w)) why = "the track descriptor has category " + hex(*category);
    else {
        const std::uint32_t id = load<std::uint32_t>(load<std::uint64_t>(block + station_field::LAYOUT) + 8);
        std::lock_guard guard(w->mutex);
        sound_reference_valid(*w, *reference, id, why);
    }
    if (!why.empty()) {
        report_problem("game function 3: " + why);
        return byte_result(false);
    }
    // The switch for a simulated refusal is read after the checks, so a bad descriptor is still
    // reported while it is on. The refusal itself reports no problem.
    bool refuse = false;
    {
        std::lock_guard guard(w->mutex);
        refuse = w->faults.refuse_endless_track;
    }
    if (refuse) return byte_result(false);
    // This state is what restart_emitter waits for; until it is set, a restart has no effect.
    store<std::uint32_t>(emitter + emitter_field::STATE, EMITTER_READY);
    s->sound_reference = *reference;
    return byte_result(true);
}

// A wrong emitter is reported, but one that is not ready, has no slot (0xFFFF) or gets an unusable
// position is left alone without a report.
void PALVO_CALL restart_emitter(std::uint64_t emitter, double position) {
    if (probed(4, {word(emitter), word(position)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_of_emitter(*w, emitter);
    if (s == nullptr || !s->emitter_constructed) {
        report_problem("game function 4: " + hex(emitter) + " is not an emitter");
        return;
    }
    std::lock_guard station(s->lock);
    // Only an emitter with its endless track and a slot can play.
    if (load<std::uint32_t>(emitter + emitter_field::STATE) != EMITTER_READY) return;
    if (load<std::uint16_t>(s->object + station_field::SLOT_VALUE) == 0xFFFF) return;
    // Written as a negated comparison so that NaN is turned away along with negative positions;
    // position < 0.0 would let NaN through.
    if (!(position >= 0.0)) return;
    store_shared<double>(emitter + emitter_field::POSITION, position);
}

// Writes only the magic value. The category and the sound reference are left for the caller to
// fill in, and function 3 refuses a descriptor that lacks any of the three.
void PALVO_CALL init_track_descriptor(std::uint64_t descriptor) {
    if (probed(5, {word(descriptor)})) return;
    if (world() == nullptr) return;
    if (!readable(descriptor, 320)) {
        report_problem("game function 5: the descriptor " + hex(descriptor) + " cannot be written");
        return;
    }
    store<std::uint64_t>(descriptor + descriptor_field::MAGIC, DESCRIPTOR_MAGIC);
}

// Object 2 is the one function 7 expects as its first argument. Other numbers than 1 and 2 give 0
// without a report.
std::uint64_t PALVO_CALL sound_object(std::int32_t which) {
    if (probed(6, {word(which)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    if (which == 1) return w->sound_holder;
    if (which == 2) return w->sound_category_object;
    return 0;
}

std::uint64_t PALVO_CALL sound_category(std::uint64_t object, std::uint32_t hash, std::uint32_t kind) {
    if (probed(7, {word(object), word(hash), word(kind)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    // All three arguments must match. The result belongs in the descriptor's category field, where
    // function 3 compares it with the same computed value.
    if (object != w->sound_category_object || hash != STATION_CATEGORY_HASH || kind != STATION_CATEGORY_KIND) {
        report_problem("game function 7: no category for " + hex(object) + ", " + hex(hash) + ", " + hex(kind));
        return 0;
    }
    return category_value(*w);
}

std::uint32_t PALVO_CALL sound_hash(std::uint32_t code) {
    if (probed(8, {word(code)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    const std::uint32_t index = code & 0x7FFFF;
    // A code with other high bits or an index past the table gives 0 and no report. Otherwise
    // entries are 8 bytes apart with the hash in the first 4: index 3 reads at offset 24.
    if ((code & ~0x7FFFFu) != SOUND_CODE_BITS || index >= SOUND_TABLE_ENTRIES) return 0;
    std::lock_guard guard(w->mutex);
    return load<std::uint32_t>(w->sound_table + 8 * index);
}

} // namespace standin_game::behaviour
