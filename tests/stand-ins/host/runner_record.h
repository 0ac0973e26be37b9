#pragma once
// palvohook-run --record-wav: listens to one station of the plug-in the way a
// co-op component does, through the plug-in's exports only. The offer
// (palvoradio_list) names the station; palvoradio_read hands out its live
// audio up to the present moment and marks it listened, so that the plug-in's
// player decodes it. What was heard is written as a WAV file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palvoradio.h"
#include "platform/platform.h"

namespace palvohook {

struct OfferedStation {
    std::uint32_t id = 0;
    std::string name;
};

struct StationListener {
    decltype(&palvoradio_list) list = nullptr;
    decltype(&palvoradio_read) read = nullptr;
    std::uint32_t station_index = 0;
    std::optional<OfferedStation> station; // once the offer lists it
    std::uint64_t position = 0;            // palvoradio_read's *pos: 0 until the first read
    std::optional<std::uint64_t> first_frame; // clock frame of the first frame heard
    std::uint64_t next_frame = 0;             // clock frame the next frame heard should have
    std::uint64_t breaks = 0;                 // reads that did not go on where the last one ended
    std::uint64_t missing_frames = 0;         // frames skipped over at those breaks
    std::vector<std::int16_t> samples;        // interleaved stereo, silence where frames were skipped
};

// The record at `index` of an offer: magic "PAR2", clock, count, then records
// of 53 + n bytes with the id at 0 and the name of n bytes at 53. None when
// the offer has no such record or is cut short.
std::optional<OfferedStation> offered_station(std::string_view offer, std::uint32_t index);

// None when the plug-in does not export palvoradio_list and palvoradio_read.
std::optional<StationListener> bind_listener(platform::ModuleHandle plugin, std::uint32_t station_index);

// Looks for the station in the offer until it is there, then takes
// everything of it up to now. Prints a line when it finds the station.
void listen(StationListener& listener);

// One appended read: `first` is the clock frame of its first frame. A read
// that does not go on at next_frame counts as a break; frames skipped over
// become silence (at most MAX_FILLED_FRAMES of them per break).
void add_heard(StationListener& listener, std::uint64_t first, const std::int16_t* samples, std::uint64_t frames);
inline constexpr std::uint64_t MAX_FILLED_FRAMES = 480000;

// A 48000 Hz 16-bit stereo PCM WAV file of interleaved samples.
std::string wav_file_bytes(const std::vector<std::int16_t>& samples);

// Writes the WAV file and prints what was recorded; false when nothing was
// heard or the file could not be written.
bool finish_recording(const StationListener& listener, const std::string& wav_file);

} // namespace palvohook
