#include "coop_link.h"

#include <algorithm>
#include <cmath>

namespace coop {
namespace {

constexpr std::uint32_t READ_FRAMES = 4800;
constexpr double TONE_TOLERANCE = 0.03;
// How far ahead of now a co-op copy's queue may reach and still take audio.
constexpr std::uint64_t QUEUE_AHEAD = 8 * RATE;
constexpr std::uint32_t PROBE_STEP = 480;

// Sign changes of a sine: two per period.
double tone_of(const std::int16_t* left, std::uint64_t frames) {
    std::uint64_t changes = 0;
    for (std::uint64_t i = 1; i < frames; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0)) ++changes;
    return static_cast<double>(changes) * RATE / (2.0 * static_cast<double>(frames));
}

void measure_tones(Link& link) {
    std::uint64_t done = 0;
    while (link.left.size() - done >= TONE_WINDOW_FRAMES) {
        const double tone = tone_of(link.left.data() + done, TONE_WINDOW_FRAMES);
        ++link.windows;
        if (std::any_of(link.tones.begin(), link.tones.end(),
                        [&](double t) { return std::abs(tone - t) <= TONE_TOLERANCE * t; }))
            ++link.on_tone;
        done += TONE_WINDOW_FRAMES;
    }
    link.left.erase(link.left.begin(), link.left.begin() + static_cast<std::ptrdiff_t>(done));
}

} // namespace

void carry(Link& link) {
    std::vector<std::int16_t> audio(2 * READ_FRAMES);
    const std::uint64_t before = link.pos;
    const std::uint64_t got = link.from->read(link.station, audio.data(), READ_FRAMES, &link.pos);
    if (got == 0) {
        // Until the first audio comes, every read asks for the live point anew.
        if (!link.first_pos) link.pos = 0;
        return;
    }
    if (!link.first_pos) link.first_pos = link.pos - got;
    else if (before != link.pos - got) ++link.gaps;
    link.read += got;
    if (link.to->feed(link.station, audio.data(), static_cast<std::uint32_t>(got)) == got) link.carried += got;
    else ++link.refused;
    for (std::uint64_t i = 0; i < got; ++i) link.left.push_back(audio[2 * i]);
    measure_tones(link);
}

std::optional<CopyPosition> locate_copy(const Link& link) {
    const auto start = clock_of(*link.to);
    // Most of the way at once: the queue ends well under a second ahead.
    const std::uint64_t bulk = QUEUE_AHEAD - RATE;
    const std::vector<std::int16_t> silence(2 * bulk);
    if (!start || link.to->feed(link.station, silence.data(), static_cast<std::uint32_t>(bulk)) != bulk)
        return std::nullopt;
    std::uint64_t fed = bulk;
    while (link.to->feed(link.station, silence.data(), PROBE_STEP) == PROBE_STEP) {
        fed += PROBE_STEP;
        if (fed > QUEUE_AHEAD + RATE) return std::nullopt; // never refused
    }
    const auto end = clock_of(*link.to);
    // A first step refused: the queue reached a second or more ahead, and
    // the bulk alone bounds it only from one side.
    if (!end || fed == bulk) return std::nullopt;
    // At the refusal, at a clock frame between start and end, the queue's end
    // before the probe plus `fed` was beyond now + QUEUE_AHEAD, and within one
    // step of it.
    const std::uint64_t low = *start + QUEUE_AHEAD - fed;
    const std::uint64_t high = *end + QUEUE_AHEAD - fed + PROBE_STEP;
    const std::uint64_t queue_end = low + (high - low) / 2;
    return CopyPosition{queue_end - link.carried, (high - low) / 2 + 1};
}

} // namespace coop
