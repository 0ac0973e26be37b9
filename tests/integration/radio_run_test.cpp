// The plug-in's stations on the stand-in game's radio through one whole life:
// attach; three stations over generated songs (MP3 at 44.1 kHz, FLAC at
// 48 kHz) stand on the radio after the game's own, named through the game's
// text lookup and with their logos; the car tuned to one plays exactly what
// its timetable places at each moment, decoded here independently, across
// the ring's wrap-arounds and across tracks the game drops; the song texts
// alternate between the station's two label numbers and each song is
// notified once; the worker reloads while the car plays (run under
// ThreadSanitizer by the linux-tsan preset); tuning away; and the detach
// taking everything out of the game again. One life per process: STOP
// stays set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "clock.h"
#include "game_image.h"
#include "game_memory.h"
#include "game_world.h"
#include "host/log_lines.h"
#include "host/palvohook_control.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/text_lookup.h"
#include "logo.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station.h"
#include "text.h"
#include "timetable.h"
#include "independent_decode.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using music_fixture::Signal;

namespace {

// After a seek, a resampled song's first frames differ from a decode from its
// start; at its end, the two decodes may end apart by this much.
constexpr std::uint64_t RESAMPLER_SETTLE_FRAMES = 100;
constexpr std::uint64_t RESAMPLED_END_FRAMES = 2200;
constexpr std::uint64_t RING_FRAMES = RING_BYTES / 4;

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using palvohook_test::log_lines;

std::size_t times_logged(const std::string& line) {
    const std::vector<std::string> lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "palvoradio: " + line));
}

bool logged(const std::string& line) {
    return times_logged(line) > 0;
}

std::vector<std::string> notifications() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < palvohook_notification_count(); ++i) {
        char text[512];
        if (palvohook_notification(i, text, sizeof text) >= 0) texts.emplace_back(text);
    }
    return texts;
}

std::vector<standin_game::RadioStationView> our_stations() {
    std::vector<standin_game::RadioStationView> ours = standin_game::radio_stations();
    std::erase_if(ours, [](const standin_game::RadioStationView& view) { return view.game_owned; });
    return ours;
}

bool car_heard_station(std::uint64_t station) {
    for (const auto& chunk : standin_game::take_car_audio())
        if (chunk.station == station && chunk.silent_frames == 0 &&
            std::any_of(chunk.samples.begin(), chunk.samples.end(), [](std::int16_t s) { return s != 0; }))
            return true;
    return false;
}

std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// ---- what the timetable places at each clock frame -----------------------------------

// A station's programme from one look at it on: what it plays at each clock frame.
struct Programme {
    Timetable timetable;
    SongList songs;
};

Programme programme_of(Station& station) {
    std::lock_guard guard(station.lock);
    return Programme{station.state.timetable, station.state.songs};
}

bool same_programme(const Programme& a, const Programme& b) {
    const Timeline& x = a.timetable.timeline;
    const Timeline& y = b.timetable.timeline;
    return a.songs == b.songs && x.offset == y.offset && x.offset_before == y.offset_before && x.switch_at == y.switch_at;
}

struct Expected {
    bool known = false;
    std::int16_t left = 0;
    std::int16_t right = 0;
    bool resampled = false;
    bool settled = true; // a resampled frame away from its song's ends
};

// The frame at clock frame u under the programmes seen, each in force from
// its own switch on (the last Timeline knows one switch only).
Expected expected_at(std::vector<Programme>& programmes, std::uint64_t u) {
    Programme* in_force = &programmes.front();
    for (Programme& programme : programmes)
        if (programme.timetable.timeline.switch_at <= u) in_force = &programme;
    const Timeline& timeline = in_force->timetable.timeline;
    const auto song = find_song_at(in_force->timetable, position_at(timeline, u));
    if (!song) return {};
    const SongSegment segment = song_segment(timeline, u, song->offset, song->duration);
    const Decode& decode = decoded((*in_force->songs)[song->index].path);
    const std::uint64_t frame = u - segment.start;
    Expected e;
    e.known = true;
    e.resampled = decode.resampled;
    e.settled = !decode.resampled || (frame >= RESAMPLER_SETTLE_FRAMES && u >= segment.from + RESAMPLER_SETTLE_FRAMES &&
                                      u + RESAMPLED_END_FRAMES < segment.to);
    if (2 * frame + 1 < decode.samples.size()) {
        e.left = decode.samples[2 * frame];
        e.right = decode.samples[2 * frame + 1];
    }
    return e;
}

// ---- the car's recording against it -------------------------------------------------

struct CarCheck {
    std::uint64_t frames = 0;
    std::uint64_t exact_checked = 0;     // frames of 48 kHz songs, compared exactly
    std::uint64_t resampled_checked = 0; // within 1
    std::uint64_t bad = 0;
    std::uint64_t first_bad = 0; // recording frame
    std::uint64_t unexplained = 0; // sound outside the stretches that the songs' ends do not explain
    std::uint64_t first_unexplained = 0; // recording frame
    std::size_t stretches = 0;
    std::size_t jumps = 0; // stretches that go on neither with the car's frames nor at the clock frame reached
    std::string where;     // recording frame, clock frame - the window's first, frames; of each stretch
};

bool silent(const std::vector<std::int16_t>& samples, std::uint64_t f) {
    return samples[2 * f] == 0 && samples[2 * f + 1] == 0;
}

// The car's frames found in the timetable's audio of [from, from + frames),
// then each frame compared with the frame of its clock frame.
CarCheck check_car(const std::vector<std::int16_t>& car, std::vector<Programme>& programmes, std::uint64_t from,
                   std::uint64_t frames) {
    std::vector<std::int16_t> reference(2 * frames);
    for (std::uint64_t k = 0; k < frames; ++k) {
        const Expected e = expected_at(programmes, from + k);
        reference[2 * k] = e.left;
        reference[2 * k + 1] = e.right;
    }
    const standin_game::RecordingMatch match = standin_game::find_in_recording(car, reference, 1, 64);
    CarCheck check;
    check.frames = car.size() / 2;
    check.stretches = match.stretches.size();
    const auto compare = [&](std::uint64_t r, std::uint64_t u) {
        const Expected e = expected_at(programmes, u);
        if (!e.known || !e.settled) return;
        const int tolerance = e.resampled ? 1 : 0;
        ++(e.resampled ? check.resampled_checked : check.exact_checked);
        if (std::abs(car[2 * r] - e.left) > tolerance || std::abs(car[2 * r + 1] - e.right) > tolerance)
            if (check.bad++ == 0) check.first_bad = r;
    };
    std::uint64_t next = 0; // the first recording frame after the last stretch
    const standin_game::MatchedStretch* before = nullptr;
    for (const standin_game::MatchedStretch& stretch : match.stretches) {
        const std::int64_t delta = static_cast<std::int64_t>(stretch.reference_frame) -
                                   static_cast<std::int64_t>(stretch.recording_frame);
        const bool goes_on = before != nullptr && delta == static_cast<std::int64_t>(before->reference_frame) -
                                                               static_cast<std::int64_t>(before->recording_frame);
        // A ring that ran dry for a while goes on at the moment it had got to.
        const bool refilled = before != nullptr && stretch.reference_frame == before->reference_frame + before->frames;
        if (before != nullptr && !goes_on && !refilled) ++check.jumps;
        // Between two stretches of one go, the car still plays the same moments:
        // what matched neither must be where a resampled song's ends differ.
        for (std::uint64_t r = next; r < stretch.recording_frame; ++r) {
            if (silent(car, r)) continue;
            const bool explained = goes_on && !expected_at(programmes, from + static_cast<std::uint64_t>(
                                                                                static_cast<std::int64_t>(r) + delta))
                                                   .settled;
            if (!explained && check.unexplained++ == 0) check.first_unexplained = r;
        }
        for (std::uint64_t k = 0; k < stretch.frames; ++k)
            compare(stretch.recording_frame + k, from + stretch.reference_frame + k);
        check.where += " " + std::to_string(stretch.recording_frame) + "@" + std::to_string(stretch.reference_frame) +
                       "+" + std::to_string(stretch.frames);
        next = stretch.recording_frame + stretch.frames;
        before = &stretch;
    }
    for (std::uint64_t r = next; r < check.frames; ++r)
        if (!silent(car, r) && check.unexplained++ == 0) check.first_unexplained = r;
    return check;
}

struct SongFile {
    MusicSpec spec;
    const char* name;
};

// The song texts the game shows for a station, with the label number they
// stand under; none while the number changes under the look.
struct Shown {
    std::uint32_t number = 0;
    std::string title;
    std::string artist;
};

std::optional<Shown> shown_song(std::uint64_t block) {
    const auto number = [&] { return standin_game::checked_load<std::uint32_t>(block + block_field::DISPLAY_LABEL); };
    const auto before = number();
    if (!before) return std::nullopt;
    const auto text = [&](char letter) {
        return standin_game::look_up_text(standin_game::game_label_hash(std::to_string(*before) + letter));
    };
    const auto title = text('S');
    const auto artist = text('A');
    if (!title || !artist || number() != before) return std::nullopt;
    return Shown{*before, *title, *artist};
}

} // namespace

TEST(RadioRun, StationsFromTheirFoldersIntoTheCarAndOutOfTheGameAgain) {
    // Short songs of both kinds on the station the car plays, so that songs
    // change while it listens, and each kind plays at most 8 of the 10
    // seconds the car is listened to (two cycles may meet with a kind's
    // songs at the end of one and the start of the next); noise, so that
    // every moment of a song is its own.
    const std::vector<std::pair<std::string, std::vector<SongFile>>> stations = {
        {"Night",
         {{{Encoding::mp3, 44100, 2, 44100 * 2, Signal::noise, 310, 16, "North Wind", "Palvo"}, "a.mp3"},
          {{Encoding::flac, 48000, 2, 48000 * 2, Signal::noise, 320, 16, "East Wind", "Palvo"}, "b.flac"},
          {{Encoding::flac, 48000, 2, 48000 * 2 - 12000, Signal::noise, 330, 16, "South Wind", "Palvo"}, "c.flac"},
          {{Encoding::mp3, 44100, 2, 44100 * 2 - 11025, Signal::noise, 340, 16, "West Wind", "Palvo"}, "d.mp3"}}},
        {"Day", {{{Encoding::flac, 48000, 2, 48000 * 4, Signal::tone, 550, 16, "Day Tone", "Palvo"}, "day.flac"}}},
        {"Dusk", {{{Encoding::mp3, 44100, 2, 44100 * 4, Signal::tone, 440, 16, "Dusk Tone", "Palvo"}, "dusk.mp3"}}},
        {"Dawn", {{{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 660, 16, "Dawn Tone", "Palvo"}, "dawn.flac"}}},
    };
    const fs::path folder = fs::temp_directory_path() /
                            ("palvoradio-radio-run-" + std::to_string(platform::current_process_id()));
    fs::remove_all(folder);
    std::string settings;
    for (const auto& [name, files] : stations) {
        fs::create_directories(folder / name);
        for (const SongFile& file : files) {
            const auto made = music_fixture::music_file(file.spec);
            if (!made) GTEST_SKIP() << music_fixture::unavailable_reason();
            fs::copy_file(*made, folder / name / file.name);
        }
        // Dawn joins later, while the car plays.
        if (name != "Dawn") settings += "[" + name + "]\nfolder = " + path_to_utf8(folder / name) + "\n";
    }
    const std::string with_dawn = settings + "[Dawn]\nfolder = " + path_to_utf8(folder / "Dawn") + "\n";
    fs::current_path(folder); // the plug-in's files land here (no module file name)
    platform::set_env("USERPROFILE", path_to_utf8(folder));
    ASSERT_TRUE(platform::write_whole_file(folder / "palvoradio.ini", settings));

    const auto base = standin_game::create_game_image();
    ASSERT_TRUE(base);
    ASSERT_TRUE(standin_game::start_game_audio());
    palvohook_set_game_base(*base);
    palvohook_set_frame_rate(60);
    ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);

    // On the radio after the game's eight, named through the text lookup,
    // with order numbers above the game's and their logos loaded.
    EXPECT_TRUE(wait_for([] { return logged("3 stations on the radio beside the game's 8, listed true"); },
                         std::chrono::seconds(30)));
    EXPECT_TRUE(wait_for(
        [] {
            const auto ours = our_stations();
            return ours.size() == 3 &&
                   std::all_of(ours.begin(), ours.end(), [](const auto& v) { return v.logo_known && v.on_wheel; });
        },
        std::chrono::seconds(10)));
    const std::vector<standin_game::RadioStationView> views = standin_game::radio_stations();
    ASSERT_EQ(views.size(), 11u);
    std::uint32_t highest_game_order = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(views[i].game_owned) << i;
        highest_game_order = std::max(highest_game_order, views[i].order.value_or(0));
    }
    const StationList own = snapshot_local_stations();
    ASSERT_EQ(own.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const standin_game::RadioStationView& view = views[8 + k];
        const StationInfo info = snapshot_station_info(*own[k]);
        EXPECT_FALSE(view.game_owned);
        EXPECT_EQ(view.id, info.id);
        EXPECT_EQ(view.name, stations[k].first);
        EXPECT_EQ(view.order, highest_game_order + 1000 * (k + 1));
        EXPECT_TRUE(view.on_wheel);
        ASSERT_TRUE(info.logo);
        EXPECT_EQ(view.logo_texture, texture_name_hash(*info.logo));
        EXPECT_TRUE(view.logo_known);
    }
    const standin_game::RadioStationView night = views[8];
    const StationRef night_station = own[0];
    const std::uint32_t first_number = label_number(*station_block_index(night.object));

    // Tuned in: logged once, and the car plays the station from now on.
    std::vector<Programme> programmes{programme_of(*night_station)};
    const std::size_t notified_before = palvohook_notification_count();
    standin_game::take_car_audio();
    const std::uint64_t tuned_at = SampleClock::now();
    standin_game::tune_radio(night.object);
    const std::string tuned_in = "tuned in to station " + hex8(*night.id);
    EXPECT_TRUE(wait_for([&] { return logged(tuned_in); }, std::chrono::seconds(5)));

    // Ten seconds of the car, with the game dropping the track twice; the
    // song texts and the programme are looked at all along.
    std::vector<Shown> shown;
    std::vector<standin_game::CarAudioChunk> chunks;
    const auto started = std::chrono::steady_clock::now();
    int drops = 0;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (elapsed >= 10.0) break;
        if ((drops == 0 && elapsed >= 3.5) || (drops == 1 && elapsed >= 6.5)) {
            standin_game::request_track_drop(night.object);
            ++drops;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (auto& chunk : standin_game::take_car_audio()) chunks.push_back(std::move(chunk));
        if (Programme now = programme_of(*night_station); !same_programme(now, programmes.back()))
            programmes.push_back(std::move(now));
        if (const auto song = shown_song(night.object);
            song && (shown.empty() || shown.back().title != song->title || shown.back().number != song->number))
            shown.push_back(*song);
    }
    const std::uint64_t recorded_until = SampleClock::now();
    std::vector<std::string> notified = notifications();
    EXPECT_EQ(times_logged("the game dropped the track of a station: it gets a new one"), 2u);
    EXPECT_TRUE(logged("sound 3 for station " + hex8(*night.id) + " attached true, sides set true"));

    // What the car played is what the timetable places there.
    std::vector<std::int16_t> car;
    bool playing = false;
    for (const standin_game::CarAudioChunk& chunk : chunks) {
        if (chunk.station != night.object) continue;
        playing = playing || chunk.silent_frames * 2 < chunk.samples.size();
        if (playing) car.insert(car.end(), chunk.samples.begin(), chunk.samples.end());
    }
    // The car's first fill reaches back a ring from the moment of the tuning,
    // and a fill at most a tenth of a second ahead of the present moment: the
    // car plays nothing outside these clock frames. (The station's songs come
    // round again within them: the search takes the earliest place first.)
    const std::uint64_t from = tuned_at - RING_FRAMES - SAMPLE_RATE / 10;
    const std::uint64_t to = recorded_until + SAMPLE_RATE / 5;
    const CarCheck check = check_car(car, programmes, from, to - from);
    const std::string figures = std::to_string(check.frames) + " frames, " + std::to_string(check.exact_checked) +
                                " exact, " + std::to_string(check.resampled_checked) + " resampled, " +
                                std::to_string(check.stretches) + " stretches, " + std::to_string(check.jumps) + " jumps:" + check.where;
    SCOPED_TRACE(figures);
    EXPECT_EQ(check.bad, 0u) << "first at recording frame " << check.first_bad << " of " << check.frames;
    EXPECT_EQ(check.unexplained, 0u) << "the first at recording frame " << check.first_unexplained;
    EXPECT_GT(check.exact_checked, SAMPLE_RATE);
    EXPECT_GT(check.resampled_checked, SAMPLE_RATE);
    EXPECT_GT(check.exact_checked + check.resampled_checked, 12 * RING_FRAMES) << "the ring wrapped around often";
    EXPECT_GE(check.stretches, 3u) << "the car is silent between a dropped track and the next";
    // A track goes on where the last fill ended, across the ring's wraps:
    // only a new track may start at another moment.
    EXPECT_LE(check.jumps, 2u);

    // The song texts: each song under the other of the station's two numbers,
    // and each notified once.
    ASSERT_GE(shown.size(), 3u) << "the songs changed while the car listened";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_THAT(shown[i].number, ::testing::AnyOf(first_number, first_number + 1)) << i;
        if (i > 0) {
            EXPECT_NE(shown[i].number, shown[i - 1].number) << "song " << i << ": " << shown[i].title;
        }
    }
    notified.erase(notified.begin(), notified.begin() + static_cast<std::ptrdiff_t>(notified_before));
    std::vector<std::string> songs;
    for (const Shown& s : shown) songs.push_back(s.artist + " - " + s.title);
    // The song playing when the car was tuned may have been handed over
    // before; a song that began as the looking ended may be notified already.
    if (!notified.empty() && notified.front() != songs.front()) songs.erase(songs.begin());
    if (notified.size() == songs.size() + 1) notified.pop_back();
    EXPECT_EQ(notified, songs);

    // The worker reloads while the car plays: a fourth station joins the
    // radio and leaves it again, and the car plays on.
    for (int round = 0; round < 2; ++round) {
        const std::size_t three = times_logged("3 stations on the radio beside the game's 8, listed true");
        ASSERT_TRUE(platform::write_whole_file(folder / "palvoradio.ini", with_dawn));
        send_worker_message(worker_message::Reload{});
        EXPECT_TRUE(wait_for([] { return our_stations().size() == 4 && our_stations().back().name == "Dawn"; },
                             std::chrono::seconds(20)))
            << round;
        ASSERT_TRUE(platform::write_whole_file(folder / "palvoradio.ini", settings));
        send_worker_message(worker_message::Reload{});
        EXPECT_TRUE(wait_for(
            [&] { return times_logged("3 stations on the radio beside the game's 8, listed true") > three; },
            std::chrono::seconds(20)))
            << round;
        EXPECT_EQ(our_stations().size(), 3u);
    }
    standin_game::take_car_audio();
    EXPECT_TRUE(wait_for([&] { return car_heard_station(night.object); }, std::chrono::seconds(5)));

    // Tuned away: logged once; the stations come off at the detach, and
    // nothing leads into the plug-in any more.
    standin_game::tune_radio(standin_game::game_stations()[2]);
    EXPECT_TRUE(wait_for([] { return logged("tuned out"); }, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(times_logged(tuned_in), 1u) << "once, not every pass";
    EXPECT_EQ(times_logged("tuned out"), 1u);
    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    EXPECT_TRUE(logged("3 stations taken off the radio true"));
    EXPECT_EQ(standin_game::radio_list(), standin_game::game_stations());
    for (const StationRef& station : own) EXPECT_FALSE(standin_game::station_name(station->id));
    EXPECT_THAT(standin_game::check_unload(), ::testing::IsEmpty());
    EXPECT_EQ(LIVE_THREADS.load(), 0u);

    standin_game::stop_game_audio();
    EXPECT_THAT(standin_game::game_problems(), ::testing::IsEmpty());
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("cannot"), std::string::npos) << line;
    fs::current_path(fs::temp_directory_path());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
