#include "runner_game.h"

#include <charconv>
#include <cstdio>

#include "game_image.h"
#include "game_world.h"
#include "platform/platform.h"
#include "runner_record.h"
#include "text.h"

namespace palvohook {
namespace {

// The whole text has to be a decimal number below the function count: "12x" stops the parse before
// the end and gives none, as do an empty text and a minus sign.
std::optional<std::size_t> parse_index(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value >= standin_game::GAME_FUNCTION_COUNT) return std::nullopt;
    return value;
}

// A station counts as the plug-in's when its object is not zero and is missing from the game's own
// list.
bool plugin_station(std::uint64_t object) {
    if (object == 0) return false;
    for (const std::uint64_t own : standin_game::game_stations())
        if (own == object) return false;
    return true;
}

// The id in the layout of a station object (at 0x360), read as the plug-in reads it.
std::optional<std::uint32_t> station_id(std::uint64_t object) {
    std::uint64_t layout = 0;
    std::uint32_t id = 0;
    // The second read follows the pointer fetched by the first, so it must run only after all 8
    // bytes arrived; a short read of either gives none.
    if (platform::read_memory(object + 0x360, &layout, 8) != 8 || platform::read_memory(layout + 8, &id, 4) != 4)
        return std::nullopt;
    return id;
}

} // namespace

std::optional<std::uint64_t> load_game_image(const std::string& spec, std::string& error) {
    standin_game::ImageOptions options;
    const std::size_t colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    if (kind != "good") {
        const auto index = colon == std::string::npos ? std::nullopt : parse_index(spec.substr(colon + 1));
        if (!index || (kind != "differ" && kind != "unreadable")) {
            error = "not an image: " + spec + " (good, differ:N or unreadable:N)";
            return std::nullopt;
        }
        if (kind == "differ") options.faults.different_function = *index;
        else options.faults.unreadable_function = *index;
    }
    const auto base = standin_game::create_game_image(options);
    if (!base) {
        error = "the stand-in game could not map its image";
        return std::nullopt;
    }
    if (!standin_game::start_game_audio()) {
        error = "the stand-in game could not start its threads";
        // The image already exists here, so it is taken down again before the failure is returned.
        standin_game::destroy_game_image();
        return std::nullopt;
    }
    return base;
}

std::vector<std::string> game_problems() {
    return standin_game::game_problems();
}

std::vector<std::string> check_game_after_unload() {
    return standin_game::check_unload();
}

std::size_t plugin_station_objects() {
    return standin_game::plugin_stations().size();
}

std::optional<std::uint32_t> tune_to_first_plugin_station() {
    for (const standin_game::RadioStationView& view : standin_game::radio_stations()) {
        if (view.game_owned || !view.on_wheel || !view.id || !plugin_station(view.object)) continue;
        standin_game::tune_radio(view.object);
        return view.id;
    }
    return std::nullopt;
}

void record_car(CarRecording& recording) {
    for (const standin_game::CarAudioChunk& chunk : standin_game::take_car_audio()) {
        const std::uint64_t frames = chunk.samples.size() / 2;
        // The first chunk from a plug-in station fixes the station for the whole recording; chunks
        // before it are dropped. An unreadable id is kept as 0.
        if (recording.station == 0 && plugin_station(chunk.station)) {
            recording.station = chunk.station;
            recording.id = station_id(chunk.station).value_or(0);
        }
        if (recording.station == 0) continue;
        if (chunk.station != recording.station) { // tuned to another station meanwhile
            recording.pending += frames;
            continue;
        }
        const std::uint64_t taken = frames - chunk.silent_frames;
        recording.volume = chunk.volume;
        if (taken != 0) {
            // Lacking frames become a gap only once more audio follows, which keeps silence at
            // either end out of the recording. Example: a 480-frame chunk with 100 silent frames
            // adds 380 frames and leaves 100 pending; a full chunk next adds 200 zero samples,
            // then its own 960, making 960 frames in all.
            if (recording.taken != 0 && recording.pending != 0) {
                ++recording.gaps;
                recording.missing += recording.pending;
                recording.samples.resize(recording.samples.size() + 2 * recording.pending, 0);
            }
            recording.pending = 0;
            // Takes the front of the chunk, two samples to a frame: the silent frames are treated
            // as its tail.
            recording.samples.insert(recording.samples.end(), chunk.samples.begin(),
                                     chunk.samples.begin() + static_cast<std::ptrdiff_t>(2 * taken));
            recording.taken += taken;
        }
        recording.pending += chunk.silent_frames;
    }
}

bool finish_car_recording(const CarRecording& recording, const std::string& wav_file) {
    if (recording.taken == 0) {
        std::printf("runner: the car took nothing from the ring of a station of the plug-in: %s not written\n",
                    wav_file.c_str());
        return false;
    }
    if (!platform::write_whole_file(path_from_utf8(wav_file), wav_file_bytes(recording.samples))) {
        std::printf("runner: cannot write %s: %s\n", wav_file.c_str(), platform::last_error_text().c_str());
        return false;
    }
    // Two 20-digit counts with the text around them need 78 characters, so 96 bytes hold the
    // longest message.
    char contiguity[96] = "contiguous";
    if (recording.gaps != 0)
        std::snprintf(contiguity, sizeof contiguity, "not contiguous: %llu gaps, %llu frames missing",
                      static_cast<unsigned long long>(recording.gaps), static_cast<unsigned long long>(recording.missing));
    std::printf("runner: wrote %s: the car took %llu frames from the ring of station %08x, %s, volume %.1f dB\n",
                wav_file.c_str(), static_cast<unsigned long long>(recording.taken), recording.id, contiguity,
                recording.volume);
    std::fflush(stdout);
    return true;
}

void end_game() {
    standin_game::destroy_game_image();
}

} // namespace palvohook
