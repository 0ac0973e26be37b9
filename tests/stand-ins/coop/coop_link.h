#pragma once
// The live audio of one station, carried from the instance that owns it to
// its co-op copy in the other instance: read with palvoradio_read, fed at once
// with palvoradio_feed, as a co-op component does on receiving it.
#include <cstdint>
#include <optional>
#include <vector>

#include "coop_instance.h"

namespace coop {

inline constexpr std::uint64_t RATE = 48000;
// The windows in which the audio's tone is measured: 0.1 s.
inline constexpr std::uint64_t TONE_WINDOW_FRAMES = 4800;

struct Link {
    const Instance* from = nullptr;
    const Instance* to = nullptr;
    std::uint32_t station = 0;
    std::vector<double> tones; // the frequency of each of the station's songs, in Hz

    std::uint64_t pos = 0;
    std::optional<std::uint64_t> first_pos; // `from`'s clock frame of the first frame carried
    std::uint64_t carried = 0;              // frames read and taken by the copy
    std::uint64_t read = 0;
    std::uint64_t gaps = 0;    // reads that did not continue where the last one ended
    std::uint64_t refused = 0; // feeds the copy did not take
    std::uint64_t windows = 0;
    std::uint64_t on_tone = 0; // windows whose tone is one of `tones`
    std::vector<std::int16_t> left; // the left channel not yet measured
};

// One read from the owner and, when it gave audio, one feed of the copy.
void carry(Link& link);

// Where the copy plays what it was fed, on the clock of `to`. The copy cannot
// be read back (palvoradio_read hands out own stations only), but
// palvoradio_feed refuses audio once a copy's queue reaches more than 8
// seconds past now: silence fed in small steps up to the first refusal finds
// the queue's end, and the first frame carried plays `carried` frames before
// it. This fills the copy with 8 seconds of silence.
struct CopyPosition {
    std::uint64_t first_frame = 0; // the clock frame of `to` at which the first frame carried plays
    std::uint64_t uncertainty = 0; // in frames, either way
};
std::optional<CopyPosition> locate_copy(const Link& link);

} // namespace coop
