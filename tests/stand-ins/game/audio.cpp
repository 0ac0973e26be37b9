// The game's frames: its bookkeeping of the radio, the updates of each
// station's emitter through its virtual table, and the mixer that drains
// the PCM rings at 48 kHz and records what the car plays. As in the game,
// the mixer is a thread of its own: it takes a ring's stream lock and
// nothing else, while other threads update the stations.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "game_memory.h"
#include "game_objects.h"
#include "game_world.h"
#include "platform/platform.h"
#include "world.h"

namespace standin_game {
namespace {

constexpr std::uint32_t MAX_FRAMES_PER_TICK = 48000;
constexpr std::uint64_t MAX_RECORDED_FRAMES = 48000ull * 600;
// The volumes a station of the plug-in can have: its settings' range less 10 dB.
constexpr float LOWEST_VOLUME_DB = -50.0f;
constexpr float HIGHEST_VOLUME_DB = 0.0f;

// The radio list as the plug-in left it. It writes the list from its own
// thread: the count down to what stays, the entries, the count up to the new
// length; so the entries read are those below the count both before and
// after them.
std::vector<std::uint64_t> listed_stations(World& w) {
    const auto count = [&] {
        return std::min<std::uint32_t>(peek_game<std::uint32_t>(w.manager + manager_field::COUNT).value_or(0),
                                       RADIO_LIST_CAPACITY);
    };
    const std::uint32_t before = count();
    std::function<void()> meeting;
    {
        std::lock_guard guard(w.mutex);
        meeting = std::exchange(w.between_list_reads, nullptr);
    }
    if (meeting) meeting();
    std::vector<std::uint64_t> list(before);
    if (before != 0 && platform::read_memory(w.manager + manager_field::LIST, list.data(), 8 * before) != 8 * before)
        list.clear();
    if (const std::uint32_t after = count(); after < list.size()) list.resize(after);
    return list;
}

void retune(World& w, std::uint64_t to) {
    const std::uint64_t from = load<std::uint64_t>(w.manager + manager_field::TUNED);
    if (from == to) return;
    if (StationRecord* old = station_at(w, from)) {
        std::lock_guard station(old->lock);
        store<std::int32_t>(from + station_field::ACTIVITY, -1);
        release_track(w, *old);
    }
    store<std::uint64_t>(w.manager + manager_field::TUNED, to);
    if (StationRecord* now = station_at(w, to)) {
        std::lock_guard station(now->lock);
        store<std::int32_t>(to + station_field::ACTIVITY, w.options.radio_channel);
    }
}

void drop_track(World& w, std::uint64_t object) {
    StationRecord* s = station_at(w, object);
    if (s == nullptr || !s->emitter_constructed) {
        report_problem("drop: " + hex(object) + " is not a station with an emitter");
        return;
    }
    std::lock_guard station(s->lock);
    if (!emitter_table_known(w, *s)) {
        report_problem("drop: the emitter of " + hex(object) + " points at an unknown table");
        return;
    }
    call_emitter_slot(object + station_field::EMITTER, 25);
}

// What the plug-in must have written into a station of its own before the
// game takes it on its list. The caller holds the station's lock.
void check_joined_station(World& w, StationRecord& s) {
    const std::uint64_t b = s.object;
    const auto fault = [&](const std::string& what) { report_problem_once(w, s, "station " + hex(b) + ": " + what); };
    const auto fresh = peek_game<std::uint8_t>(b + station_field::FRESH);
    if (fresh != std::uint8_t{0}) fault("0x651 is not 0 after its construction");
    if (load<std::uint32_t>(b + station_field::EMITTER + emitter_field::STATE) != EMITTER_READY) return;
    // Its endless track was accepted: the fields that go with it.
    const auto distance = peek_game<double>(b + 0xE50);
    const auto flags = peek_game<std::uint64_t>(b + 0xBB8);
    const auto set = peek_game<std::uint32_t>(b + 0x14);
    const auto emitter = peek_game<std::uint64_t>(b + 0x20);
    const auto reference = peek_game<std::uint64_t>(b + 0xBC0);
    if (distance != 1000000.0) fault("0xE50 does not hold the 64-bit float 1000000.0");
    if (flags != (std::uint64_t{1} << 32 | 1)) fault("0xBB8 does not hold the two 32-bit values 1 and 1");
    if (set != std::uint32_t{1}) fault("0x14 is not 1 with its endless track set");
    if (emitter != b + station_field::EMITTER) fault("0x20 does not hold the address of its emitter");
    if (reference != b + 0x940) fault("0xBC0 does not hold its track reference " + hex(b + 0x940));
}

// The display table the game reads the wheel's names and logos from.
void check_display_table(World& w) {
    const auto table = peek_game<std::uint64_t>(w.manager + manager_field::DISPLAY_TABLE);
    const auto count = peek_game<std::uint16_t>(w.manager + manager_field::DISPLAY_COUNT);
    const auto copy = peek_game<std::uint16_t>(w.manager + manager_field::DISPLAY_COUNT_COPY);
    if (!table || !count || !copy) {
        report_problem_once(w, "the display table cannot be read");
        return;
    }
    if (*copy != *count)
        report_problem_once(w, "the display table's count at 0x12 is " + std::to_string(*copy) + ", its count at 0x10 " +
                                   std::to_string(*count));
    std::vector<std::uint8_t> bytes(24 * (std::size_t{*count} + 1));
    if (platform::read_memory(*table, bytes.data(), bytes.size()) != bytes.size()) {
        report_problem_once(w, "the display table at " + hex(*table) + " cannot be read with the zero entry after its " +
                                   std::to_string(*count) + " entries");
        return;
    }
    for (std::size_t i = 0; i <= *count; ++i) {
        const std::uint8_t* entry = bytes.data() + 24 * i;
        const bool zero_tail = std::all_of(entry + 16, entry + 24, [](std::uint8_t b) { return b == 0; });
        const bool zero = zero_tail && std::all_of(entry, entry + 16, [](std::uint8_t b) { return b == 0; });
        if (i == *count && !zero) report_problem_once(w, "the display table has no zero entry after its last");
        if (i < *count && !zero_tail)
            report_problem_once(w, "display entry " + std::to_string(i) + " does not end with 8 zero bytes");
    }
}

// The game noticed a changed radio list: the wheel takes every listed
// station, new stations get their slot value, and the emitters of stations
// that left are released.
void take_changed_list(World& w) {
    if (peek_game<std::uint8_t>(w.manager + manager_field::CHANGED).value_or(0) == 0) return;
    poke_game<std::uint8_t>(w.manager + manager_field::CHANGED, 0);
    const std::vector<std::uint64_t> list = listed_stations(w);
    poke_game<std::uint32_t>(w.manager + manager_field::WHEEL, static_cast<std::uint32_t>(list.size()));
    for (const std::uint64_t object : list) {
        StationRecord* s = station_at(w, object);
        if (s == nullptr) continue;
        std::lock_guard station(s->lock);
        if (!s->game_owned) check_joined_station(w, *s);
        if (!w.options.assign_slot_values) continue;
        if (load<std::uint16_t>(object + station_field::SLOT_VALUE) == 0xFFFF)
            store<std::uint16_t>(object + station_field::SLOT_VALUE, w.options.slot_value);
    }
    check_display_table(w);
    for (const std::uint64_t object : w.previous_list) {
        if (std::find(list.begin(), list.end(), object) != list.end()) continue;
        StationRecord* s = station_at(w, object);
        if (s == nullptr || !s->emitter_constructed) continue;
        std::lock_guard station(s->lock);
        if (emitter_table_known(w, *s)) call_emitter_slot(object + station_field::EMITTER, 0);
    }
    w.previous_list = list;
}

// The caller holds w.bookkeeping.
void bookkeeping(World& w) {
    std::optional<std::uint64_t> tune;
    std::vector<std::uint64_t> drops;
    {
        std::lock_guard guard(w.mutex);
        tune = std::exchange(w.pending_tune, std::nullopt);
        drops.swap(w.pending_drops);
    }
    if (tune) retune(w, *tune);
    for (const std::uint64_t object : drops) drop_track(w, object);
    take_changed_list(w);
}

// What the mixer will need of the station now that its update is done. The
// caller holds the station's lock.
void refresh_mix(World& w, StationRecord& s) {
    const std::uint64_t e = s.object + station_field::EMITTER;
    float volume = 0.0f;
    if (!s.game_owned) {
        volume = peek_game<float>(s.object + 0xD10).value_or(0.0f);
        if (!(volume >= LOWEST_VOLUME_DB && volume <= HIGHEST_VOLUME_DB))
            report_problem_once(w, s, "station " + hex(s.object) + " has the volume " + std::to_string(volume) +
                                          " dB at 0xD10, outside -50 to 0 dB");
    }
    std::vector<std::string> sides_faults;
    {
        std::lock_guard guard(w.mutex);
        StationRecord::Mix& mix = s.mix;
        const TrackRecord* t = s.track == 0 ? nullptr : track_at(w, s.track);
        const std::uint64_t stream = t == nullptr || !s.stream_bound ? 0 : t->stream;
        if (t == nullptr || t->address != mix.track || t->serial != mix.serial) {
            s.track_frames = 0;
            s.drop_requested = false;
        }
        mix.track = t == nullptr ? 0 : t->address;
        mix.serial = t == nullptr ? 0 : t->serial;
        mix.playing = load_shared<double>(e + emitter_field::POSITION) >= 0.0;
        mix.stream = stream;
        mix.ring = s.ring;
        mix.ring_size = s.ring_size;
        mix.volume = volume;
        mix.held = true;
        mix.sides[0] = mix.sides[1] = 0;
        if (stream != 0) {
            if (const std::uint64_t v = voice_at(w, STREAM_VOICE_POOL, t->stream_voice))
                mix.held = load<std::uint8_t>(v + voice_field::HELD) != 0;
            for (int i = 0; i < 2; ++i) {
                const std::uint64_t v = voice_at(w, TRACK_VOICE_POOL, t->voices[i]);
                if (v == 0) continue;
                mix.sides[i] = load<std::uint8_t>(v + voice_field::SIDE);
                // A voice is heard on its own side or not at all.
                if (mix.sides[i] != 0 && mix.sides[i] != i + 1)
                    sides_faults.push_back("voice " + std::to_string(i + 1) + " of the track of station " + hex(s.object) +
                                           " has side " + std::to_string(mix.sides[i]) + ", not " + std::to_string(i + 1));
            }
        }
    }
    for (std::string& fault : sides_faults) report_problem_once(w, s, std::move(fault));
}

void update_station(World& w, std::uint64_t object, std::uint32_t frames) {
    StationRecord* s = station_at(w, object);
    if (s == nullptr || !s->emitter_constructed) {
        report_problem("frame: radio list entry " + hex(object) + " is not a station with an emitter");
        return;
    }
    std::lock_guard station(s->lock);
    const std::uint64_t e = object + station_field::EMITTER;
    if (!emitter_table_known(w, *s)) {
        report_problem("frame: the emitter of " + hex(object) + " points at an unknown table");
        return;
    }
    {
        const UpdatingStation updating;
        call_emitter_slot(e, 7);
        call_emitter_slot(e, 11);
    }
    const double position = load_shared<double>(e + emitter_field::POSITION);
    if (position >= 0.0) store_shared<double>(e + emitter_field::POSITION, position + frames / 48000.0);
    refresh_mix(w, *s);
}

// Takes up to `frames` frames from the station's ring under its stream lock
// (game functions 17 and 18), and nothing else: the mixer never waits for a
// station's update. The frames taken, routed to the car's two sides when
// `out` is set.
std::uint32_t drain(World& w, StationRecord& s, const StationRecord::Mix& mix, std::uint32_t frames,
                    std::vector<std::int16_t>* out) {
    const std::uint64_t lock = mix.stream + stream_field::LOCK;
    const std::uint32_t size = mix.ring_size;
    std::vector<std::uint8_t> bytes;
    lock_game_lock(lock);
    const std::uint32_t write = load_shared<std::uint32_t>(mix.stream + stream_field::WRITE);
    const std::uint32_t fill = load_shared<std::uint32_t>(mix.stream + stream_field::FILL);
    if (size == 0 || write >= size || fill > size) {
        unlock_game_lock(lock);
        report_problem_once(w, s, "mixer: the ring of " + hex(s.object) + " has write position " + std::to_string(write) +
                                      " and fill " + std::to_string(fill));
        return 0;
    }
    const std::uint32_t take = std::min<std::uint32_t>(fill, frames * 4) & ~3u;
    const std::uint32_t read = (write + size - fill) % size;
    bytes.resize(take);
    const std::uint32_t first = std::min(take, size - read);
    if (first > 0) std::memcpy(bytes.data(), reinterpret_cast<const void*>(mix.ring + read), first);
    if (take > first) std::memcpy(bytes.data() + first, reinterpret_cast<const void*>(mix.ring), take - first);
    store_shared<std::uint32_t>(mix.stream + stream_field::FILL, fill - take);
    unlock_game_lock(lock);
    {
        std::lock_guard guard(w.mutex);
        s.drained_bytes += take;
        s.track_frames += take / 4;
        const auto after = w.faults.drop_tracks_after_frames;
        if (after && s.track_frames >= *after && !s.drop_requested) {
            s.drop_requested = true;
            w.pending_drops.push_back(s.object);
        }
    }

    if (out != nullptr) {
        for (std::uint32_t f = 0; f < take / 4; ++f) {
            std::int16_t channel[2];
            std::memcpy(channel, bytes.data() + 4 * f, 4);
            std::int16_t left = 0;
            std::int16_t right = 0;
            for (int i = 0; i < 2; ++i) {
                if (mix.sides[i] == 1) left = channel[i];
                if (mix.sides[i] == 2) right = channel[i];
            }
            out->push_back(left);
            out->push_back(right);
        }
    }
    return take / 4;
}

void record_car_audio(World& w, std::uint64_t station, std::vector<std::int16_t> samples, std::uint32_t frames,
                      float volume) {
    if (frames == 0) return;
    const std::uint32_t heard = static_cast<std::uint32_t>(samples.size() / 2);
    samples.resize(2 * static_cast<std::size_t>(frames), 0);
    const std::uint64_t now = platform::monotonic_nanos();
    std::lock_guard guard(w.mutex);
    CarAudioChunk chunk{station, w.car_audio_frames, now, frames - heard, std::move(samples), volume};
    w.car_audio_frames += frames;
    w.recorded_frames += frames;
    w.car_audio.push_back(std::move(chunk));
    while (w.recorded_frames > MAX_RECORDED_FRAMES && !w.car_audio.empty()) {
        w.recorded_frames -= w.car_audio.front().samples.size() / 2;
        w.car_audio.erase(w.car_audio.begin());
    }
}

// One frame's station updates: part `part` of `parts` game threads.
void update_part(World& w, std::uint32_t frames, std::size_t part, std::size_t parts) {
    std::vector<std::uint64_t> list;
    {
        // The game's own writes to the manager happen under this lock too.
        std::lock_guard frame(w.bookkeeping);
        if (part == 0) bookkeeping(w);
        list = listed_stations(w);
    }
    for (std::size_t i = part; i < list.size(); i += parts) update_station(w, list[i], frames);
}

// One pass of the mixer over the listed stations; the tuned one is heard.
void mix(World& w, std::uint32_t frames) {
    std::vector<std::uint64_t> list;
    std::uint64_t tuned = 0;
    {
        std::lock_guard frame(w.bookkeeping);
        list = listed_stations(w);
        tuned = load<std::uint64_t>(w.manager + manager_field::TUNED);
    }
    bool heard = false;
    for (const std::uint64_t object : list) {
        StationRecord* s = station_at(w, object);
        if (s == nullptr) continue;
        StationRecord::Mix state;
        {
            std::lock_guard guard(w.mutex);
            state = s->mix;
        }
        const bool is_tuned = object == tuned && !heard;
        std::vector<std::int16_t> played;
        if (state.playing && state.stream != 0 && !state.held) drain(w, *s, state, frames, is_tuned ? &played : nullptr);
        if (is_tuned) {
            record_car_audio(w, object, std::move(played), frames, state.volume);
            heard = true;
        }
    }
    if (!heard) record_car_audio(w, tuned, {}, frames, 0.0f);
}

// Frames of 48 kHz that passed since the last call, by the platform's
// monotonic clock, from `last` on.
struct FrameClock {
    std::uint64_t last = 0;
    std::uint64_t carry = 0; // frame fractions, in units of 1/1e9 frame
    std::uint32_t next() {
        const std::uint64_t now = platform::monotonic_nanos();
        const std::uint64_t elapsed = std::min<std::uint64_t>(now > last ? now - last : 0, 1000000000u);
        last = now;
        const std::uint64_t scaled = elapsed * 48000 + carry;
        carry = scaled % 1000000000u;
        return std::min<std::uint32_t>(static_cast<std::uint32_t>(scaled / 1000000000u), MAX_FRAMES_PER_TICK);
    }
};

void run_update_thread(World& w, std::size_t part, std::size_t parts, std::uint32_t tick_ms, std::uint64_t started) {
    FrameClock clock{started};
    while (!w.stop.load()) {
        platform::sleep_ms(tick_ms);
        update_part(w, clock.next(), part, parts);
    }
}

void run_mixer_thread(World& w, std::uint32_t tick_ms, std::uint64_t started) {
    FrameClock clock{started};
    while (!w.stop.load()) {
        platform::sleep_ms(tick_ms);
        mix(w, clock.next());
    }
}

void run_text_thread(World& w, std::uint32_t pause_ms) {
    while (!w.stop.load()) {
        read_game_texts();
        if (pause_ms != 0) platform::sleep_ms(pause_ms);
        else std::this_thread::yield();
    }
}

} // namespace

void run_game_frame(std::uint32_t frames) {
    World* w = world();
    if (w == nullptr) return;
    frames = std::min(frames, MAX_FRAMES_PER_TICK);
    update_part(*w, frames, 0, 1);
    mix(*w, frames);
}

bool start_game_audio(std::size_t threads, std::uint32_t tick_ms) {
    GameThreads options;
    options.update_threads = threads;
    options.tick_ms = tick_ms;
    return start_game_threads(options);
}

bool start_game_threads(const GameThreads& options) {
    World* w = world();
    if (w == nullptr || options.update_threads == 0 || options.tick_ms == 0) return false;
    stop_game_audio();
    const std::size_t parts = options.update_threads;
    // The threads count frames from now, not from when each first runs: a
    // thread that starts late plays the time that passed meanwhile.
    const std::uint64_t started = platform::monotonic_nanos();
    for (std::size_t part = 0; part < parts; ++part)
        w->threads.emplace_back(
            [w, part, parts, tick = options.tick_ms, started] { run_update_thread(*w, part, parts, tick, started); });
    w->threads.emplace_back([w, tick = options.tick_ms, started] { run_mixer_thread(*w, tick, started); });
    for (std::size_t i = 0; i < options.text_readers; ++i)
        w->threads.emplace_back([w, pause = options.text_pause_ms] { run_text_thread(*w, pause); });
    return true;
}

void stop_game_audio() {
    World* w = world();
    if (w == nullptr) return;
    w->stop.store(true);
    for (std::thread& thread : w->threads) thread.join();
    w->threads.clear();
    w->stop.store(false);
}

std::vector<CarAudioChunk> take_car_audio() {
    World* w = world();
    if (w == nullptr) return {};
    std::lock_guard guard(w->mutex);
    w->recorded_frames = 0;
    return std::exchange(w->car_audio, {});
}

std::vector<std::int16_t> joined_samples(const std::vector<CarAudioChunk>& chunks) {
    std::vector<std::int16_t> samples;
    for (const CarAudioChunk& chunk : chunks) samples.insert(samples.end(), chunk.samples.begin(), chunk.samples.end());
    return samples;
}

std::vector<std::int16_t> car_output(const std::vector<CarAudioChunk>& chunks) {
    std::vector<std::int16_t> samples;
    for (const CarAudioChunk& chunk : chunks) {
        const double gain = std::pow(10.0, chunk.volume / 20.0);
        for (const std::int16_t sample : chunk.samples)
            samples.push_back(static_cast<std::int16_t>(std::clamp(std::lround(sample * gain), -32768l, 32767l)));
    }
    return samples;
}

} // namespace standin_game
