// Game functions 9 to 16: the track setup, the track that plays a station's
// PCM stream, and voices.
#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "world.h"

namespace standin_game::behaviour {
namespace {

// The magic is loaded with a check first, so a bad address gives false. The 1024 readable bytes
// cover every setup field used here, the last being at 0x396, which is why the later loads and
// stores go unchecked.
bool setup_initialised(std::uint64_t setup) {
    const auto magic = checked_load<std::uint64_t>(setup + setup_field::MAGIC);
    return magic && *magic == SETUP_MAGIC && readable(setup, 1024);
}

// Copies the values out, so later writes to the setup don't alter the track's record. Call it only
// after setup_initialised has passed, because these loads are unchecked.
TrackSetup snapshot(std::uint64_t setup) {
    TrackSetup t;
    t.volume = load<float>(setup + setup_field::VOLUME);
    t.mix_group = load<std::uint64_t>(setup + setup_field::MIX_GROUP);
    t.priority = load<std::uint32_t>(setup + setup_field::PRIORITY);
    const auto count = load<std::int32_t>(setup + setup_field::CATEGORY_COUNT);
    // The count comes from memory the caller can write, so it is capped at the capacity of 8, and
    // a negative one gives no categories.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(SETUP_CATEGORY_CAPACITY); ++i)
        t.categories.push_back(load<std::uint32_t>(setup + setup_field::CATEGORIES + 4 * i));
    t.slot_value = load<std::uint16_t>(setup + setup_field::SLOT_VALUE);
    t.setup_byte = load<std::uint8_t>(setup + setup_field::SETUP_BYTE);
    t.channel = load<std::uint8_t>(setup + setup_field::CHANNEL);
    t.channel_end = load<std::uint8_t>(setup + setup_field::CHANNEL_END);
    t.flags = load<std::uint8_t>(setup + setup_field::FLAGS);
    return t;
}

// A free voice of a pool, marked used; 0xFFFF when the pool is full. The
// caller holds the world lock.
std::uint16_t take_voice(World& w, std::size_t pool, std::uint8_t kind) {
    // Starts at 1, so number 0 is never handed out and a pool gives at most 63 voices.
    for (std::uint16_t n = 1; n < VOICES_PER_POOL; ++n) {
        if (w.voice_used[pool][n]) continue;
        w.voice_used[pool][n] = true;
        const std::uint64_t v = voice_at(w, pool, n);
        // Clears the whole voice, so no stream, held byte or side stays behind from an earlier
        // use.
        std::memset(reinterpret_cast<void*>(v), 0, VOICE_SIZE);
        // The voice stores the address of a kind byte, not the byte itself: 0x11 picks entry 0,
        // 0x12 entry 1 and any other kind entry 2.
        const std::size_t k = kind == TRACK_VOICE_KIND ? 0 : kind == STREAM_VOICE_KIND ? 1 : 2;
        store<std::uint64_t>(v + voice_field::KIND, w.voice_kinds[k]);
        return n;
    }
    return 0xFFFF;
}

// What a setup must hold when a track of outside audio is made from it for
// a station whose value at 0x61C is `activity`; empty when it does.
std::vector<std::string> setup_faults(const World& w, const TrackSetup& t, std::uint16_t slot_value,
                                      std::int32_t activity) {
    std::vector<std::string> faults;
    const auto check = [&](bool good, const char* field, const std::string& value, const std::string& wanted) {
        if (!good) faults.push_back(std::string(field) + " holds " + value + ", not " + wanted);
    };
    // The sum is cut to 8 bits: an idle station's -1 gives 0x5A, and 165 wraps to 0.
    const std::uint8_t channel = static_cast<std::uint8_t>(activity + 0x5B);
    // An exact compare works because -100 has an exact float form. init_track_setup leaves 0 here,
    // so a caller that forgets to set the volume is caught.
    check(t.volume == -100.0f, "0x14C", std::to_string(t.volume), "-100");
    check(t.mix_group == w.mix_group, "0x2E0", hex(t.mix_group), "the mix group " + hex(w.mix_group));
    check(t.priority == 2, "0x308", std::to_string(t.priority), "2");
    check(t.slot_value == slot_value, "0x384", hex(t.slot_value), "the station's slot value " + hex(slot_value));
    check(t.setup_byte == SETUP_BYTE_VALUE, "0x391", hex(t.setup_byte), hex(SETUP_BYTE_VALUE));
    check(t.channel == channel, "0x394", hex(t.channel), hex(channel));
    check(t.channel_end == 0xFF, "0x395", hex(t.channel_end), "0xff");
    check(t.flags == (SETUP_DEFAULT_FLAGS | 0x20), "0x396", hex(t.flags), hex(SETUP_DEFAULT_FLAGS | 0x20));
    // Compares the whole list, but the message gives only its length, so a single wrong category
    // reads as "1 values".
    check(t.categories == std::vector<std::uint32_t>{EMITTER_CATEGORY}, "the categories",
          std::to_string(t.categories.size()) + " values", "the emitter's one");
    return faults;
}

} // namespace

// Writes only the fields below. The mix group, slot value, setup byte and channel bytes keep
// whatever the memory held, so the caller must fill them before create_track checks them.
void PALVO_CALL init_track_setup(std::uint64_t setup) {
    if (probed(9, {word(setup)})) return;
    if (world() == nullptr) return;
    if (!readable(setup, 1024)) {
        report_problem("game function 9: the setup " + hex(setup) + " cannot be written");
        return;
    }
    store<std::uint64_t>(setup + setup_field::MAGIC, SETUP_MAGIC);
    store<float>(setup + setup_field::VOLUME, 0.0f);
    store<std::uint32_t>(setup + setup_field::PRIORITY, 1);
    store<std::int32_t>(setup + setup_field::CATEGORY_COUNT, 0);
    // finish_track_setup looks for this tag to recognise the part it is given, and clears it.
    store<std::uint16_t>(setup + setup_field::FINISH, SETUP_FINISH_TAG);
    store<std::uint8_t>(setup + setup_field::FLAGS, SETUP_DEFAULT_FLAGS);
}

void PALVO_CALL add_setup_category(std::uint64_t setup, std::uint32_t value) {
    if (probed(10, {word(setup), word(value)})) return;
    if (world() == nullptr) return;
    if (!setup_initialised(setup)) {
        report_problem("game function 10: the setup " + hex(setup) + " was not initialised");
        return;
    }
    // A foreign category is reported but still stored, so setup_faults will name the list again
    // when a track is made.
    if (value != EMITTER_CATEGORY) report_problem("game function 10: category " + hex(value) + " is not an emitter's");
    const auto count = load<std::int32_t>(setup + setup_field::CATEGORY_COUNT);
    if (count < 0 || count >= static_cast<std::int32_t>(SETUP_CATEGORY_CAPACITY)) {
        report_problem("game function 10: the setup holds no more categories");
        return;
    }
    // Values lie 4 bytes apart: with two held already, the next goes to 0x340 + 8 = 0x348. The
    // count is raised only after the value is in place.
    store<std::uint32_t>(setup + setup_field::CATEGORIES + 4 * count, value);
    store<std::int32_t>(setup + setup_field::CATEGORY_COUNT, count + 1);
}

void PALVO_CALL finish_track_setup(std::uint64_t setup_part) {
    if (probed(11, {word(setup_part)})) return;
    World* w = world();
    if (w == nullptr) return;
    // The caller passes the address of the part at 0x37A, so the setup's start is found by
    // stepping back. The tag and the magic must both match before that address is used.
    const std::uint64_t setup = setup_part - setup_field::FINISH;
    const auto tag = checked_load<std::uint16_t>(setup_part);
    if (!tag || *tag != SETUP_FINISH_TAG || !setup_initialised(setup)) {
        report_problem("game function 11: " + hex(setup_part) + " is not the part of a setup");
        return;
    }
    // With the tag gone, a second finish of the same setup is refused until init_track_setup
    // writes it again.
    store<std::uint16_t>(setup_part, 0);
    std::lock_guard guard(w->mutex);
    // Tracks are matched by the setup's address, so the track must exist before its setup is
    // finished; otherwise nothing is marked.
    for (TrackRecord& t : w->tracks)
        if (t.live && t.setup_address == setup) t.setup.finished = true;
}

std::uint64_t PALVO_CALL mix_group(std::uint32_t hash) {
    if (probed(12, {word(hash)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    return hash == MIX_GROUP_HASH ? w->mix_group : 0;
}

void PALVO_CALL create_track(std::uint64_t factory, std::uint32_t bank, std::uint64_t container, std::uint64_t setup) {
    if (probed(13, {word(factory), word(bank), word(container), word(setup)})) return;
    World* w = world();
    if (w == nullptr) return;
    StationRecord* s = station_of_container(*w, container);
    std::string why;
    // The first test that fails gives the only report. A container that belongs to no station
    // stops here, so `s` is not null below.
    if (factory != w->manager + manager_field::TRACK_FACTORY) why = hex(factory) + " is not the game's track factory";
    else if (bank != SOUND_BANK) why = "sound bank " + hex(bank) + " is not an emitter's";
    else if (s == nullptr || !s->emitter_constructed) why = hex(container) + " is not an emitter's track container";
    else if (!setup_initialised(setup)) why = "the setup " + hex(setup) + " was not initialised";
    if (!why.empty()) {
        report_problem("game function 13: " + why);
        return;
    }
    // The station's lock comes before the world lock, as the order in world.h demands;
    // attach_stream and current_track do the same.
    std::lock_guard station(s->lock);
    const std::uint64_t emitter = s->object + station_field::EMITTER;
    // A missing emitter lock is only reported; the track is still made.
    if (!game_lock_held(emitter + emitter_field::LOCK))
        report_problem("game function 13: a track was made without holding the emitter's lock");
    if (load<std::uint32_t>(emitter + emitter_field::STATE) != EMITTER_READY) {
        report_problem("game function 13: the emitter has no endless track");
        return;
    }
    if (s->track != 0) {
        report_problem("game function 13: the emitter has a track already");
        return;
    }
    std::lock_guard guard(w->mutex);
    // This fault refuses without a report and leaves the container as it was, so the caller gets
    // no direct sign of the failure.
    if (w->faults.refuse_track) return;
    TrackRecord* t = nullptr;
    std::size_t index = 0;
    // Takes the first slot that isn't live. `index` outlives the loop because the container stores
    // it as the track number.
    for (; index < w->tracks.size(); ++index) {
        if (!w->tracks[index].live) {
            t = &w->tracks[index];
            break;
        }
    }
    if (t == nullptr) {
        w->problems.push_back("game function 13: no free track");
        return;
    }
    t->live = true;
    // The 16-bit serial skips 0 when it wraps: 65535 is followed by 1.
    t->serial = w->next_serial++;
    if (w->next_serial == 0) w->next_serial = 1;
    t->station = s;
    t->stream = 0;
    t->stream_voice = 0xFFFF;
    t->voices[0] = take_voice(*w, TRACK_VOICE_POOL, TRACK_VOICE_KIND);
    const VoiceFault fault = w->faults.voices;
    // The fault can leave out the second voice or give it another kind; the first is taken
    // normally either way. 0xFFFF also stands here when the pool is full.
    t->voices[1] = fault == VoiceFault::second_voice_missing
                       ? 0xFFFF
                       : take_voice(*w, TRACK_VOICE_POOL,
                                    fault == VoiceFault::second_voice_other_kind ? OTHER_VOICE_KIND : TRACK_VOICE_KIND);
    t->setup = snapshot(setup);
    t->setup_address = setup;
    t->activity = load<std::int32_t>(s->object + station_field::ACTIVITY);
    // Each wrong value becomes its own problem, but the track is made all the same. The expected
    // slot value and activity come from the station's memory at this moment.
    for (const std::string& fault :
         setup_faults(*w, t->setup, load<std::uint16_t>(s->object + station_field::SLOT_VALUE), t->activity))
        w->problems.push_back("game function 13: the track setup's " + fault);
    std::memset(reinterpret_cast<void*>(t->address), 0, TRACK_SIZE);
    store<std::uint64_t>(t->address + track_field::CLASS, 0x4B43415254u);
    store<std::uint8_t>(t->address + track_field::POOL, static_cast<std::uint8_t>(TRACK_VOICE_POOL));
    // Packs both numbers into one word: voices 1 and 2 give 0x00020001, and a missing second voice
    // gives 0xFFFF0001.
    store<std::uint32_t>(t->address + track_field::VOICES, std::uint32_t{t->voices[0]} | std::uint32_t{t->voices[1]} << 16);
    store<std::uint16_t>(t->address + track_field::STREAM_VOICE, 0xFFFF);
    // Index, serial and the present byte together form the handle that current_track resolves.
    store<std::uint32_t>(container, static_cast<std::uint32_t>(index));
    store<std::uint16_t>(container + 4, t->serial);
    store<std::uint8_t>(container + 6, 1);
    s->track = t->address;
}

std::uint64_t PALVO_CALL current_track(std::uint64_t container) {
    if (probed(14, {word(container)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    StationRecord* s = station_of_container(*w, container);
    if (s == nullptr) {
        report_problem("game function 14: " + hex(container) + " is not an emitter's track container");
        return 0;
    }
    std::lock_guard station(s->lock);
    if (load<std::uint8_t>(container + 6) == 0) return 0;
    const std::uint32_t index = load<std::uint32_t>(container);
    std::lock_guard guard(w->mutex);
    if (index >= w->tracks.size()) return 0;
    const TrackRecord& t = w->tracks[index];
    // The serial exposes a stale handle: if the slot has since been given to a newer track, the
    // numbers differ and the result is 0.
    return t.live && t.serial == load<std::uint16_t>(container + 4) ? t.address : 0;
}

std::uint64_t PALVO_CALL attach_stream(std::uint64_t track, std::uint64_t stream, std::uint64_t channels,
                                       std::uint64_t rate) {
    if (probed(15, {word(track), word(stream), word(channels), word(rate)})) return 0;
    World* w = world();
    if (w == nullptr) return byte_result(false);
    StationRecord* s = station_of_stream(*w, stream);
    if (s == nullptr || !s->stream_bound) {
        report_problem("game function 15: " + hex(stream) + " is not a bound PCM stream");
        return byte_result(false);
    }
    std::lock_guard station(s->lock);
    std::lock_guard guard(w->mutex);
    TrackRecord* t = track_at(*w, track);
    if (t == nullptr) {
        w->problems.push_back("game function 15: " + hex(track) + " is not a track");
        return byte_result(false);
    }
    // Only stereo at 48000 Hz is accepted. With the world lock held, the message goes straight
    // into the problem list which that lock guards.
    if (channels != 2 || rate != 48000) {
        w->problems.push_back("game function 15: a stream of " + std::to_string(channels) + " channels at " +
                              std::to_string(rate) + " Hz");
        return byte_result(false);
    }
    // A mismatch is reported, yet the stream is still attached.
    if (t->station != s) w->problems.push_back("game function 15: the stream of another station's track");
    // A track keeps its stream voice, so attaching again replaces the stream without using up
    // another voice. When the pool is full the number stays 0xFFFF and the call fails before
    // anything is written.
    if (t->stream_voice == 0xFFFF) t->stream_voice = take_voice(*w, STREAM_VOICE_POOL, STREAM_VOICE_KIND);
    if (t->stream_voice == 0xFFFF) return byte_result(false);
    const std::uint64_t v = voice_at(*w, STREAM_VOICE_POOL, t->stream_voice);
    store<std::uint64_t>(v + voice_field::STREAM, stream);
    // The voice starts out waiting; it is held until this byte is cleared.
    store<std::uint8_t>(v + voice_field::HELD, 1);
    store<std::uint16_t>(track + track_field::STREAM_VOICE, t->stream_voice);
    t->stream = stream;
    return byte_result(true);
}

// Looks only in the stream pool, so a number from a track's `voices` would name a different voice
// here. A free or out-of-range number gives 0.
std::uint64_t PALVO_CALL voice_address(std::uint16_t number) {
    if (probed(16, {word(number)})) return 0;
    World* w = world();
    if (w == nullptr || number == 0xFFFF || number >= VOICES_PER_POOL) return 0;
    std::lock_guard guard(w->mutex);
    return w->voice_used[STREAM_VOICE_POOL][number] ? voice_at(*w, STREAM_VOICE_POOL, number) : 0;
}

} // namespace standin_game::behaviour
