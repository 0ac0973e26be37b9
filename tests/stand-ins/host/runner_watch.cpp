/*
 * Prints what changes in the running game and tunes the car when the options ask for it. A poll
 * compares the radio line with the one kept, then handles tuning, then compares the song texts,
 * and last records the car; without a game image it does nothing. The watch object carries this
 * state from poll to poll, so unchanged texts are not printed again.
 */
#include "runner_watch.h"

#include <cstdio>

#include "platform/platform.h"

namespace palvohook {
namespace {

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or file is usually buffered, so without the flush a line could show up
    // late.
    std::fflush(stdout);
}

// The start must not lie after the present: the difference is unsigned and would wrap to a huge
// time.
bool seconds_passed(std::uint64_t since, double seconds) {
    return static_cast<double>(platform::monotonic_nanos() - since) >= seconds * 1e9;
}

std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

void watch_songs(GameWatch& watch) {
    const std::optional<ShownSong> shown = tuned_song();
    if (!shown) return;
    const auto before = watch.songs.find(shown->id);
    const ShownSong* previous = before == watch.songs.end() ? nullptr : &before->second;
    if (previous != nullptr && previous->number == shown->number && previous->title == shown->title &&
        previous->artist == shown->artist)
        return;
    // Print before storing, as previous points into the very map entry that the next line
    // overwrites.
    print_line(shown_song_line(*shown, previous));
    watch.songs[shown->id] = *shown;
}

void watch_tuning(GameWatch& watch, const RunOptions& options) {
    // The time is set on success alone, so a failed try is repeated at the next poll and a
    // successful one is not.
    if (options.tune_first && !watch.tuned_at) {
        if (const auto id = tune_to_first_plugin_station()) {
            watch.tuned_at = platform::monotonic_nanos();
            print_line("runner: tuned the car to station " + hex8(*id));
        }
    }
    if (options.tune_out_after && watch.tuned_at && !watch.tuned_out &&
        seconds_passed(*watch.tuned_at, *options.tune_out_after)) {
        if (const auto id = tune_to_first_game_station()) {
            watch.tuned_out = true;
            print_line("runner: tuned the car to the game's station " + hex8(*id));
        }
    }
}

} // namespace

std::string shown_song_line(const ShownSong& shown, const ShownSong* before) {
    std::string line = "runner: the game shows \"" + shown.title + "\" by \"" + shown.artist + "\" for station " +
                       hex8(shown.id) + " under label number " + std::to_string(shown.number);
    if (!shown.of_name) line += ", neither L nor L + 1 of its name label";
    else line += shown.second_number ? " (L + 1)" : " (L)";
    // New texts under another number, say 2 after 1, count as alternated; the same number is
    // called out.
    if (before != nullptr && (before->title != shown.title || before->artist != shown.artist))
        line += before->number != shown.number ? ", alternated" : ", NOT alternated: the song before stood under it too";
    return line;
}

void watch_game(GameWatch& watch, const RunOptions& options) {
    if (!options.game_image) return;
    if (std::string radio = radio_line(); radio != watch.radio) {
        // An empty line is stored too, though not printed, so the same radio line is printed again
        // when it comes back.
        watch.radio = radio;
        if (!radio.empty()) print_line("runner: radio: " + radio);
    }
    watch_tuning(watch, options);
    watch_songs(watch);
    if (options.car_wav) record_car(watch.car);
}

} // namespace palvohook
