// The game's frames: its bookkeeping of the radio, the updates of each
// station's emitter through its virtual table, and the audio mixer that
// drains the PCM rings at 48 kHz and records what the car plays.
#include <algorithm>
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

std::vector<std::uint64_t> listed_stations(const World& w) {
    const std::uint32_t count = std::min<std::uint32_t>(load<std::uint32_t>(w.manager + manager_field::COUNT),
                                                        RADIO_LIST_CAPACITY);
    std::vector<std::uint64_t> list(count);
    for (std::uint32_t i = 0; i < count; ++i) list[i] = load<std::uint64_t>(w.manager + manager_field::LIST + 8 * i);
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

// The game noticed a changed radio list: the wheel takes every listed
// station, new stations get their slot value, and the emitters of stations
// that left are released.
void take_changed_list(World& w) {
    if (load<std::uint8_t>(w.manager + manager_field::CHANGED) == 0) return;
    store<std::uint8_t>(w.manager + manager_field::CHANGED, 0);
    const std::vector<std::uint64_t> list = listed_stations(w);
    store<std::uint32_t>(w.manager + manager_field::WHEEL, static_cast<std::uint32_t>(list.size()));
    for (const std::uint64_t object : list) {
        StationRecord* s = station_at(w, object);
        if (s == nullptr || !w.options.assign_slot_values) continue;
        std::lock_guard station(s->lock);
        if (load<std::uint16_t>(object + station_field::SLOT_VALUE) == 0xFFFF)
            store<std::uint16_t>(object + station_field::SLOT_VALUE, w.options.slot_value);
    }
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

// Takes up to `frames` frames from the station's ring, under the stream's
// lock; the frames taken, routed to the car's two sides when `out` is set.
std::uint32_t drain(World& w, StationRecord& s, std::uint32_t frames, std::vector<std::int16_t>* out) {
    std::uint64_t stream = 0;
    std::uint16_t voices[2] = {0xFFFF, 0xFFFF};
    std::uint64_t stream_voice = 0;
    {
        std::lock_guard guard(w.mutex);
        const TrackRecord* t = s.track == 0 ? nullptr : track_at(w, s.track);
        if (t == nullptr || t->stream == 0 || !s.stream_bound) return 0;
        stream = t->stream;
        voices[0] = t->voices[0];
        voices[1] = t->voices[1];
        stream_voice = voice_at(w, STREAM_VOICE_POOL, t->stream_voice);
    }
    if (stream_voice == 0 || load<std::uint8_t>(stream_voice + voice_field::HELD) != 0) return 0;

    const std::uint32_t size = s.ring_size;
    std::vector<std::uint8_t> bytes;
    lock_game_lock(stream + stream_field::LOCK);
    const std::uint32_t write = load<std::uint32_t>(stream + stream_field::WRITE);
    const std::uint32_t fill = load<std::uint32_t>(stream + stream_field::FILL);
    if (write >= size || fill > size) {
        unlock_game_lock(stream + stream_field::LOCK);
        report_problem("mixer: the ring of " + hex(s.object) + " has write position " + std::to_string(write) +
                       " and fill " + std::to_string(fill));
        return 0;
    }
    const std::uint32_t take = std::min<std::uint32_t>(fill, frames * 4) & ~3u;
    const std::uint32_t read = (write + size - fill) % size;
    bytes.resize(take);
    const std::uint32_t first = std::min(take, size - read);
    if (first > 0) std::memcpy(bytes.data(), reinterpret_cast<const void*>(s.ring + read), first);
    if (take > first) std::memcpy(bytes.data() + first, reinterpret_cast<const void*>(s.ring), take - first);
    store<std::uint32_t>(stream + stream_field::FILL, fill - take);
    unlock_game_lock(stream + stream_field::LOCK);
    s.drained_bytes += take;

    if (out != nullptr) {
        std::uint8_t sides[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::uint64_t v = voice_at(w, TRACK_VOICE_POOL, voices[i]);
            if (v != 0) sides[i] = load<std::uint8_t>(v + voice_field::SIDE);
        }
        for (std::uint32_t f = 0; f < take / 4; ++f) {
            std::int16_t channel[2];
            std::memcpy(channel, bytes.data() + 4 * f, 4);
            std::int16_t left = 0;
            std::int16_t right = 0;
            for (int i = 0; i < 2; ++i) {
                if (sides[i] == 1) left = channel[i];
                if (sides[i] == 2) right = channel[i];
            }
            out->push_back(left);
            out->push_back(right);
        }
    }
    return take / 4;
}

void record_car_audio(World& w, std::uint64_t station, std::vector<std::int16_t> samples, std::uint32_t frames) {
    const std::uint32_t heard = static_cast<std::uint32_t>(samples.size() / 2);
    samples.resize(2 * static_cast<std::size_t>(frames), 0);
    const std::uint64_t now = platform::monotonic_nanos();
    std::lock_guard guard(w.mutex);
    CarAudioChunk chunk{station, w.car_audio_frames, now, frames - heard, std::move(samples)};
    w.car_audio_frames += frames;
    w.recorded_frames += frames;
    w.car_audio.push_back(std::move(chunk));
    while (w.recorded_frames > MAX_RECORDED_FRAMES && !w.car_audio.empty()) {
        w.recorded_frames -= w.car_audio.front().samples.size() / 2;
        w.car_audio.erase(w.car_audio.begin());
    }
}

void update_station(World& w, std::uint64_t object, std::uint32_t frames, bool tuned) {
    StationRecord* s = station_at(w, object);
    if (s == nullptr || !s->emitter_constructed) {
        report_problem("frame: radio list entry " + hex(object) + " is not a station with an emitter");
        if (tuned) record_car_audio(w, object, {}, frames);
        return;
    }
    std::vector<std::int16_t> played;
    {
        std::lock_guard station(s->lock);
        const std::uint64_t e = object + station_field::EMITTER;
        if (!emitter_table_known(w, *s)) {
            report_problem("frame: the emitter of " + hex(object) + " points at an unknown table");
        } else {
            call_emitter_slot(e, 7);
            call_emitter_slot(e, 11);
            const double position = load<double>(e + emitter_field::POSITION);
            if (position >= 0.0) {
                store<double>(e + emitter_field::POSITION, position + frames / 48000.0);
                drain(w, *s, frames, tuned ? &played : nullptr);
            }
        }
    }
    if (tuned) record_car_audio(w, object, std::move(played), frames);
}

// One frame's share of the work: part `part` of `parts` game threads.
void frame_part(World& w, std::uint32_t frames, std::size_t part, std::size_t parts) {
    frames = std::min(frames, MAX_FRAMES_PER_TICK);
    std::vector<std::uint64_t> list;
    std::uint64_t tuned = 0;
    {
        // The game's own writes to the manager happen under this lock too.
        std::lock_guard frame(w.bookkeeping);
        if (part == 0) bookkeeping(w);
        list = listed_stations(w);
        tuned = load<std::uint64_t>(w.manager + manager_field::TUNED);
    }
    for (std::size_t i = part; i < list.size(); i += parts) update_station(w, list[i], frames, list[i] == tuned);
    if (part == 0 && std::find(list.begin(), list.end(), tuned) == list.end()) record_car_audio(w, tuned, {}, frames);
}

void run_audio_thread(World& w, std::size_t part, std::size_t parts, std::uint32_t tick_ms) {
    std::uint64_t last = platform::monotonic_nanos();
    std::uint64_t carry = 0; // frame fractions, in units of 1/1e9 frame
    while (!w.stop.load()) {
        platform::sleep_ms(tick_ms);
        const std::uint64_t now = platform::monotonic_nanos();
        const std::uint64_t elapsed = std::min<std::uint64_t>(now > last ? now - last : 0, 1000000000u);
        last = now;
        const std::uint64_t scaled = elapsed * 48000 + carry;
        carry = scaled % 1000000000u;
        frame_part(w, static_cast<std::uint32_t>(scaled / 1000000000u), part, parts);
    }
}

} // namespace

void run_game_frame(std::uint32_t frames) {
    World* w = world();
    if (w == nullptr) return;
    frame_part(*w, frames, 0, 1);
}

bool start_game_audio(std::size_t threads, std::uint32_t tick_ms) {
    World* w = world();
    if (w == nullptr || threads == 0) return false;
    stop_game_audio();
    for (std::size_t part = 0; part < threads; ++part)
        w->threads.emplace_back([w, part, threads, tick_ms] { run_audio_thread(*w, part, threads, tick_ms); });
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

} // namespace standin_game
