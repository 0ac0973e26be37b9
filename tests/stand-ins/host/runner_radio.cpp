// What palvohook-run does as the player and what it watches of the plug-in's
// stations in the stand-in game (runner_game.h).
#include <algorithm>
#include <cstdio>

#include "game_memory.h"
#include "game_world.h"
#include "runner_game.h"

namespace palvohook {
namespace {

// A linear search through the game's own list, fetched anew on each call, so the answer follows
// the stations that stand now.
bool game_owned(std::uint64_t object) {
    const std::vector<std::uint64_t> own = standin_game::game_stations();
    return std::find(own.begin(), own.end(), object) != own.end();
}

// No texture at all and a texture that is not known are reported apart, so that the printed line
// shows which of the two happened.
std::string logo_text(const standin_game::RadioStationView& view) {
    if (view.logo_texture == 0) return "no logo";
    return view.logo_known ? "logo loaded" : "logo not loaded";
}

// Label hash for a number with an N behind it: 12 gives the hash of "12N". tuned_song compares
// these hashes, as a view holds the label only in hashed form.
std::uint32_t name_label_of(std::uint32_t number) {
    return standin_game::game_label_hash(std::to_string(number) + "N");
}

} // namespace

// Hands over a newly made GameFaults, so the other fields go in with their defaults.
void drop_tracks_after(std::uint32_t frames) {
    standin_game::GameFaults faults;
    faults.drop_tracks_after_frames = frames;
    standin_game::set_game_faults(faults);
}

// Takes the first match in the order of the station list. A station without an id is passed over,
// since the id is what the caller gets back.
std::optional<std::uint32_t> tune_to_first_game_station() {
    for (const standin_game::RadioStationView& view : standin_game::radio_stations()) {
        if (!view.game_owned || !view.on_wheel || !view.id) continue;
        standin_game::tune_radio(view.object);
        return view.id;
    }
    return std::nullopt;
}

std::string radio_line() {
    const std::vector<standin_game::RadioStationView> views = standin_game::radio_stations();
    if (views.empty()) return {};
    std::size_t game = 0;
    std::size_t on_wheel = 0;
    std::uint32_t highest_game_order = 0;
    // Starts true and turns false as soon as a game station follows one of the plug-in's in the
    // list.
    bool ours_after_game = true;
    bool orders_above = true;
    std::string ours;
    std::size_t our_count = 0;
    for (const standin_game::RadioStationView& view : views) {
        if (view.on_wheel) ++on_wheel;
        if (view.game_owned) {
            ++game;
            highest_game_order = std::max(highest_game_order, view.order.value_or(0));
            if (our_count != 0) ours_after_game = false;
            continue;
        }
        ++our_count;
        if (!ours.empty()) ours += ", ";
        ours += view.name ? "\"" + *view.name + "\"" : std::string("unnamed");
        ours += view.order ? " order " + std::to_string(*view.order) : std::string(" without an order");
        ours += " " + logo_text(view);
    }
    // Needs its own pass, because the highest game order is known only once the whole list was
    // seen. With game orders up to 20, a plug-in station at 21 is above and one at 20 is not. A
    // missing order counts as 0 and so never as above.
    for (const standin_game::RadioStationView& view : views)
        if (!view.game_owned && view.order.value_or(0) <= highest_game_order) orders_above = false;
    std::string line = std::to_string(views.size()) + " stations, " + std::to_string(on_wheel) + " on the wheel: the game's " +
                       std::to_string(game) + " (orders up to " + std::to_string(highest_game_order) + ")";
    if (our_count != 0) {
        line += ours_after_game ? ", then the plug-in's " : ", and among them the plug-in's ";
        line += std::to_string(our_count) + (orders_above ? " (orders above the game's): " : " (orders NOT above the game's): ");
        line += ours;
    }
    return line;
}

// Joins three sources on the tuned station: the track number read from memory, the now-playing
// texts and the name label of its view. Gives none when no station or one of the game's is tuned,
// or when the number or a text is missing, so a partly filled song is not returned.
std::optional<ShownSong> tuned_song() {
    const std::uint64_t station = standin_game::tuned_station();
    if (station == 0 || game_owned(station)) return std::nullopt;
    // The number the game reads through the station's track reference.
    const auto reference = standin_game::checked_load<std::uint64_t>(station + 0xB00 + 0xC0);
    // A null reference is ruled out before the read behind it and gives no number.
    const auto number = reference && *reference != 0 ? standin_game::checked_load<std::uint32_t>(*reference + 4)
                                                      : std::nullopt;
    const auto texts = standin_game::now_playing(station);
    if (!number || !texts || !texts->title || !texts->artist) return std::nullopt;
    ShownSong shown;
    shown.number = *number;
    shown.title = *texts->title;
    shown.artist = *texts->artist;
    for (const standin_game::RadioStationView& view : standin_game::radio_stations()) {
        if (view.object != station) continue;
        shown.id = view.id.value_or(0);
        // The label may belong to the number itself or to the one before it. With number 13, "13N"
        // sets only `of_name`, while "12N" also sets `second_number`; with another label both
        // flags stay as they were.
        if (view.name_label == name_label_of(*number)) {
            shown.of_name = true;
        } else if (*number != 0 && view.name_label == name_label_of(*number - 1)) {
            shown.of_name = true;
            shown.second_number = true;
        }
    }
    return shown;
}

std::vector<StationMark> plugin_station_marks() {
    std::vector<StationMark> marks;
    for (const standin_game::RadioStationView& view : standin_game::radio_stations())
        if (!view.game_owned && view.id) marks.push_back({*view.id, view.object, view.name_label});
    return marks;
}

std::optional<std::uint32_t> stall_tuned_ring(std::uint32_t ms) {
    const std::uint64_t station = standin_game::tuned_station();
    if (station == 0 || game_owned(station)) return std::nullopt;
    // The order of the conditions matters: the stall is asked for only once the view is the tuned
    // one and has an id to return, so no stall starts that the caller would not hear of.
    for (const standin_game::RadioStationView& view : standin_game::radio_stations())
        if (view.object == station && view.id && standin_game::stall_ring(station, ms)) return view.id;
    return std::nullopt;
}

std::uint64_t ring_stall_released_at() {
    return standin_game::ring_stall_released_at();
}

// Sorts the car's sounding frames that match nothing the listener heard into head, middle and
// tail, then judges whether head and tail lie outside what the listener heard. Both inputs are
// interleaved stereo, hence the halved sizes.
CarMatch match_car_with_listener(const std::vector<std::int16_t>& car, const std::vector<std::int16_t>& heard) {
    // Serves twice: as the minimum handed to the search and as the slack in the two edge checks at
    // the end.
    constexpr std::uint64_t MIN_FRAMES = 64;
    const standin_game::RecordingMatch found = standin_game::find_in_recording(car, heard, 0, MIN_FRAMES);
    CarMatch match;
    match.frames = car.size() / 2;
    match.matched = found.matched_frames;
    match.silent = found.silent_frames;
    match.stretches = found.stretches.size();
    const auto sounding = [&](std::uint64_t f) { return car[2 * f] != 0 || car[2 * f + 1] != 0; };
    // Without a stretch there is no head or tail to tell apart, so everything unmatched is booked
    // as head and the check on it fails.
    if (found.stretches.empty()) {
        match.unmatched_head = found.unmatched_frames;
        match.head_before_listener = false;
        return match;
    }
    // Taking front and back as the outer edges relies on the stretches being in recording order.
    const standin_game::MatchedStretch& first = found.stretches.front();
    const standin_game::MatchedStretch& last = found.stretches.back();
    // With stretches over frames 100 to 199 and 300 to 399, a sounding frame 50 counts as head,
    // 250 as unmatched and 400 as tail. Silent frames are left out of all three.
    for (std::uint64_t f = 0; f < match.frames; ++f) {
        if (!sounding(f)) continue;
        if (f < first.recording_frame) {
            ++match.unmatched_head;
        } else if (f >= last.recording_frame + last.frames) {
            ++match.unmatched_tail;
        } else {
            const bool in_stretch = std::any_of(found.stretches.begin(), found.stretches.end(), [&](const auto& s) {
                return f >= s.recording_frame && f < s.recording_frame + s.frames;
            });
            // The count is tested before it goes up, so only the first such frame is kept as
            // `first_unmatched`.
            if (!in_stretch && match.unmatched++ == 0) match.first_unmatched = f;
        }
    }
    // The listener's first and last sound: its silent start and end count as before and after them.
    const std::uint64_t heard_frames = heard.size() / 2;
    std::uint64_t lead = 0;
    while (lead < heard_frames && heard[2 * lead] == 0 && heard[2 * lead + 1] == 0) ++lead;
    std::uint64_t trail = 0;
    // The bound is tested first, which keeps the index from wrapping below zero when everything
    // heard is silent.
    while (trail < heard_frames && heard[2 * (heard_frames - 1 - trail)] == 0 && heard[2 * (heard_frames - 1 - trail) + 1] == 0)
        ++trail;
    // With 1000 silent frames at the listener's start, the first stretch may begin at reference
    // frame 1064 at the latest.
    match.head_before_listener = match.unmatched_head == 0 || first.reference_frame <= lead + MIN_FRAMES;
    // With 48000 heard frames, 500 of them silent at the end, the last stretch must reach at least
    // frame 47436. Written as a sum, the unsigned comparison cannot wrap below zero.
    match.tail_after_listener =
        match.unmatched_tail == 0 || last.reference_frame + last.frames + trail + MIN_FRAMES >= heard_frames;
    return match;
}

} // namespace palvohook
