// The main road without the game: the plug-in starts in the stand-in host with
// a settings file of three stations over generated music, its worker reads the
// folders and its player thread decodes, and a thread that behaves like the
// game's audio thread pulls the stations' audio. Every pulled frame must be the
// frame that the station's timetable places at that clock frame, decoded
// independently here: exactly for 48 kHz songs, within the resampler's
// tolerance for resampled ones.
//
// The plug-in lives once per process (the stop flag is never cleared): the
// suite starts it once, and its tests use stations the others leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "game_image.h"
#include "host/log_lines.h"
#include "host/palvohook_control.h"
#include "music_fixture.h"
#include "now_playing.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station.h"
#include "station_audio.h"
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

// A station's programme as it stood at one moment: what it plays at each clock frame.
struct Programme {
    Timetable timetable;
    SongList songs;
    std::uint64_t from = 0; // first clock frame it describes
    // When set, `from` is not known exactly: it lies in [from, search_to), the
    // first frame there that the previous programme does not explain.
    std::uint64_t search_to = 0;
    bool new_list = false;
};

struct Expected {
    bool known = false;
    std::int16_t left = 0;
    std::int16_t right = 0;
    std::uint64_t song_frame = 0;
    std::uint64_t segment_end = 0;
    bool resampled = false;
};

Expected expected_at(Programme& programme, std::uint64_t u) {
    const Timeline& timeline = programme.timetable.timeline;
    const auto song = find_song_at(programme.timetable, position_at(timeline, u));
    if (!song) return {};
    const SongSegment segment = song_segment(timeline, u, song->offset, song->duration);
    const Song& listed = (*programme.songs)[song->index];
    const Decode& decode = decoded(listed.path);
    const std::vector<std::int16_t>& audio = decode.samples;
    const std::uint64_t frame = u - segment.start;
    Expected e{true, 0, 0, frame, segment.to, decode.resampled};
    if (2 * frame + 1 < audio.size()) {
        e.left = audio[2 * frame];
        e.right = audio[2 * frame + 1];
    }
    return e;
}

// What a look at the station finds, all under its lock: a change made by
// another thread lies before or after all of it.
struct Look {
    Programme programme;
    std::uint64_t at = 0;        // the clock
    std::uint64_t queue_end = 0; // the player had decoded up to here
    std::uint64_t feed_end = 0;  // the last pull ended here
};

Look look_at(Station& station) {
    std::lock_guard guard(station.lock);
    const StationState& state = station.state;
    return Look{Programme{state.timetable, state.songs, 0, 0}, SampleClock::now(), state.queue_end(),
                state.feed_mark ? state.feed_mark->end : 0};
}

struct Pulled {
    std::uint64_t start = 0; // clock frame of the block's first frame
    std::vector<std::int16_t> samples;
    std::uint64_t decoded_to = 0; // the queue's end at the look before the pull
    bool new_list_after = false;  // the look after the pull found a new song list
};

struct Recording {
    std::vector<Pulled> blocks;
    std::vector<Programme> programmes; // the first, then one per change seen
};

// Listens without recording until the player has decoded past the present moment.
void start_listening(Station& station) {
    mark_listened(station);
    const bool ready = wait_for(
        [&] {
            mark_listened(station);
            std::lock_guard guard(station.lock);
            return station.state.queue_end() > SampleClock::now() + SAMPLE_RATE;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(ready) << "the player did not decode for station " << station.id;
}

// Pulls like the game's audio thread: every 5 to 15 ms a block of about the
// frames that passed since the last one, of varying size. After each pull the
// station's programme is looked at, and a change is kept with where it starts.
// `event` runs on the pulling thread once per pull with the seconds elapsed.
// The first programme is taken before anyone listens: the player changes
// nothing before, and may already jump while the listening starts.
template <typename Event>
Recording record(Station& station, double seconds, Event event) {
    Recording recording;
    Look first = look_at(station);
    recording.programmes.push_back(std::move(first.programme));
    std::uint64_t last_look = first.at;
    start_listening(station);
    std::mt19937 random(station.id);
    const auto started = std::chrono::steady_clock::now();
    std::uint64_t last_end = SampleClock::now();
    std::uint64_t decoded_to = look_at(station).queue_end;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (elapsed >= seconds) break;
        event(elapsed);
        std::this_thread::sleep_for(std::chrono::microseconds(5000 + random() % 10000));
        const std::uint64_t now = SampleClock::now();
        // About what came due since the last pull, give or take 128 frames: the
        // last pull may have reached past now, so the jitter goes in before the clamp.
        const std::int64_t due = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(last_end);
        const std::int64_t jitter = static_cast<std::int64_t>(random() % 256) - 128;
        const auto frames = static_cast<std::uint64_t>(std::clamp<std::int64_t>(due + jitter, 64, 8192));
        Pulled block;
        block.samples.resize(2 * frames);
        block.decoded_to = decoded_to;
        pull_station_audio(station.id, 1, block.samples.data(), block.samples.size());
        // The thread may be held up anywhere here: what changed meanwhile is
        // placed by the clock of the look, not by `now`.
        Look look = look_at(station);
        block.start = look.feed_end - frames;
        last_end = look.feed_end;
        decoded_to = look.queue_end;
        Programme& seen = look.programme;
        const Programme& previous = recording.programmes.back();
        const bool new_list = seen.songs != previous.songs;
        block.new_list_after = new_list;
        recording.blocks.push_back(std::move(block));
        const Timeline& a = previous.timetable.timeline;
        const Timeline& b = seen.timetable.timeline;
        if (new_list) {
            // Installed between the two looks, cut at the present moment then.
            seen.from = last_look;
            seen.search_to = look.at + 1;
            seen.new_list = true;
            recording.programmes.push_back(std::move(seen));
        } else if (a.offset != b.offset || a.offset_before != b.offset_before || a.switch_at != b.switch_at) {
            // A skip or a jump: frames before it keep the earlier programme. The player
            // may jump twice between two looks (a song that gives out, a short song,
            // and the same song again at the start of the next cycle, all within the 8
            // seconds it decodes ahead); the Timeline then keeps of the first jump only
            // its offset, as the one in force before the second. That programme began
            // at the first jump's switch, at the queue's end then: not before the
            // earlier switch, nor more than a second before the last look (where a
            // queue that starts again starts).
            if (b.offset_before != offset_at(a, b.switch_at)) {
                Programme missed = seen;
                missed.timetable.timeline = Timeline{b.offset_before, b.offset_before, 0};
                missed.from = std::max(minus_or_zero(last_look, SAMPLE_RATE), a.switch_at);
                missed.search_to = b.switch_at;
                recording.programmes.push_back(std::move(missed));
            }
            seen.from = b.switch_at;
            recording.programmes.push_back(std::move(seen));
        }
        last_look = look.at;
    }
    return recording;
}

Recording record(Station& station, double seconds) {
    return record(station, seconds, [](double) {});
}

// Checks the recording; gives the number of frames checked.
std::uint64_t check(Recording& recording, const std::string& what) {
    // No gap and no overlap between consecutive pulls.
    for (std::size_t k = 1; k < recording.blocks.size(); ++k) {
        const Pulled& before = recording.blocks[k - 1];
        EXPECT_EQ(recording.blocks[k].start, before.start + before.samples.size() / 2) << what << ": pull " << k;
    }
    const auto matches = [](const Expected& e, std::int16_t left, std::int16_t right) {
        const int tolerance = e.resampled ? 1 : 0;
        return std::abs(left - e.left) <= tolerance && std::abs(right - e.right) <= tolerance;
    };
    // Resolve the programme changes whose first frame is only known within a window.
    for (std::size_t p = 1; p < recording.programmes.size(); ++p) {
        Programme& programme = recording.programmes[p];
        if (programme.search_to == 0) continue;
        std::uint64_t first = programme.search_to;
        for (const Pulled& block : recording.blocks) {
            for (std::uint64_t k = 0; k < block.samples.size() / 2 && first == programme.search_to; ++k) {
                const std::uint64_t u = block.start + k;
                if (u < programme.from || u >= programme.search_to) continue;
                const Expected e = expected_at(recording.programmes[p - 1], u);
                if (e.known && !matches(e, block.samples[2 * k], block.samples[2 * k + 1])) first = u;
            }
        }
        programme.from = first;
        programme.search_to = 0;
    }

    std::uint64_t checked = 0, bad = 0, first_bad = 0;
    std::uint64_t silent = 0;
    std::uint64_t settle_until = 0;
    bool refilling = false;
    std::size_t current = 0;
    for (const Pulled& block : recording.blocks) {
        for (std::uint64_t k = 0; k < block.samples.size() / 2; ++k) {
            const std::uint64_t u = block.start + k;
            while (current + 1 < recording.programmes.size() && u >= recording.programmes[current + 1].from) {
                ++current;
                settle_until = u + RESAMPLER_SETTLE_FRAMES; // the song may have been opened with a seek here
                // A new song list cuts the queue at the present moment: until the
                // player has decoded again, however long its thread waits, the
                // station is silent.
                if (recording.programmes[current].new_list) refilling = true;
            }
            if (refilling) {
                const bool quiet = block.samples[2 * k] == 0 && block.samples[2 * k + 1] == 0;
                // Silent in the pull the list came in, or where the player had
                // not decoded at the look before the pull.
                if (quiet && (block.new_list_after || u >= block.decoded_to)) continue;
                if (!quiet) refilling = false;
            }
            const Expected e = expected_at(recording.programmes[current], u);
            if (!e.known) continue;
            if (e.resampled && (e.song_frame < RESAMPLER_SETTLE_FRAMES || u < settle_until ||
                                u + RESAMPLED_END_FRAMES >= e.segment_end))
                continue;
            const std::int16_t left = block.samples[2 * k];
            const std::int16_t right = block.samples[2 * k + 1];
            ++checked;
            if (left == 0 && right == 0) ++silent;
            if (!matches(e, left, right) && bad++ == 0) first_bad = u;
        }
    }
    EXPECT_EQ(bad, 0u) << what << ": first at clock frame " << first_bad << " of " << checked;
    EXPECT_LT(silent, checked / 4) << what << ": the songs are not silent";
    return checked;
}

struct SongFile {
    MusicSpec spec;
    const char* name;
};

class Playback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder() = fs::temp_directory_path() / ("palvoradio-playback-" + std::to_string(platform::current_process_id()));
        fs::remove_all(folder());
        fs::create_directories(folder());
        fs::current_path(folder()); // the plug-in's files land here (no module file name)
        platform::set_env("USERPROFILE", path_to_utf8(folder()));

        const std::vector<std::pair<std::string, std::vector<SongFile>>> stations = {
            {"Rock",
             {{{Encoding::mp3, 44100, 2, 44100 * 4, Signal::noise, 300}, "a.mp3"},
              {{Encoding::mp3_without_frame_count, 44100, 2, 44100 * 3, Signal::tone, 520}, "b.mp3"},
              {{Encoding::mp3, 44100, 1, 44100 * 5, Signal::tone, 610}, "c.mp3"}}},
            {"Jazz",
             {{{Encoding::flac, 48000, 2, 48000 * 3, Signal::noise, 440}, "a.flac"},
              {{Encoding::flac, 48000, 2, 48000 * 4, Signal::tone, 660}, "b.flac"},
              {{Encoding::flac, 48000, 2, 48000 * 2 + 1234, Signal::tone, 330}, "c.flac"}}},
            {"Blues",
             {{{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 250}, "a.flac"},
              {{Encoding::flac, 48000, 2, 48000 * 3, Signal::noise, 350}, "b.flac"},
              {{Encoding::flac, 48000, 2, 48000 * 4, Signal::tone, 450}, "c.flac"},
              {{Encoding::flac, 48000, 2, 48000 * 3, Signal::noise, 550}, "d.flac"}}},
        };
        std::ofstream ini(folder() / "palvoradio.ini", std::ios::binary);
        ini << "share = on\n";
        for (const auto& [name, files] : stations) {
            const fs::path music = folder() / name;
            fs::create_directories(music);
            ini << "[" << name << "]\nfolder = " << path_to_utf8(music) << "\n";
            for (const SongFile& file : files) {
                const auto generated = music_fixture::music_file(file.spec);
                if (!generated) {
                    skip_reason() = music_fixture::unavailable_reason();
                    return;
                }
                fs::copy_file(*generated, music / file.name, fs::copy_options::overwrite_existing);
            }
        }
        // A song to add later, kept outside the folders.
        const auto extra = music_fixture::music_file({Encoding::flac, 48000, 2, 48000 * 3, Signal::noise, 770});
        if (!extra) {
            skip_reason() = music_fixture::unavailable_reason();
            return;
        }
        fs::copy_file(*extra, folder() / "extra.flac");
        ini.close();

        const auto base = standin_game::create_game_image();
        ASSERT_TRUE(base);
        palvohook_set_game_base(*base);
        palvohook_set_frame_rate(60);
        ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);
        // The first reload: both publications and songs.tsv.
        ASSERT_TRUE(wait_for([] { return LIVE_THREADS.load() == 2 && PENDING_COMMANDS.load() == 0; },
                             std::chrono::seconds(60)));
        started() = true;
    }

    static void TearDownTestSuite() {
        if (started()) {
            EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
            EXPECT_EQ(LIVE_THREADS.load(), 0u);
        }
        fs::current_path(fs::temp_directory_path());
        std::error_code error;
        fs::remove_all(folder(), error);
    }

    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        ASSERT_TRUE(started());
    }

    static StationRef station(const std::string& name) {
        const StationList list = snapshot_local_stations();
        StationRef found = find_station_by_name(list, name);
        EXPECT_TRUE(found) << name;
        return found;
    }

    static fs::path& folder() {
        static fs::path path;
        return path;
    }
    static std::string& skip_reason() {
        static std::string reason;
        return reason;
    }
    static bool& started() {
        static bool value = false;
        return value;
    }
};

} // namespace

// Two stations pulled at once, one of resampled MP3s, one of 48 kHz FLACs.
TEST_F(Playback, PulledAudioIsWhatTheTimetablePlaces) {
    const StationRef rock = station("Rock");
    const StationRef jazz = station("Jazz");
    ASSERT_TRUE(rock && jazz);
    {
        std::lock_guard guard(rock->lock);
        ASSERT_EQ(rock->state.songs->size(), 3u);
    }
    Recording rock_audio;
    std::thread other([&] { rock_audio = record(*rock, 7.0); });
    Recording jazz_audio = record(*jazz, 7.0);
    other.join();
    EXPECT_GT(check(rock_audio, "Rock"), 48000u * 5);
    EXPECT_GT(check(jazz_audio, "Jazz"), 48000u * 6);
}

// Skips (next and back) and a new song list installed while the station plays.
TEST_F(Playback, SkipsAndANewSongListWhilePlaying) {
    const StationRef jazz = station("Jazz");
    ASSERT_TRUE(jazz);
    int done = 0;
    Recording audio = record(*jazz, 9.0, [&](double elapsed) {
        if (done == 0 && elapsed > 1.5) {
            skip_song(jazz, +1);
            ++done;
        } else if (done == 1 && elapsed > 3.0) {
            skip_song(jazz, -1);
            ++done;
        } else if (done == 2 && elapsed > 4.5) {
            fs::copy_file(folder() / "extra.flac", folder() / "Jazz" / "d.flac");
            send_worker_message(worker_message::Reload{});
            ++done;
        }
    });
    ASSERT_EQ(done, 3);
    EXPECT_GE(audio.programmes.size(), 4u);
    {
        std::lock_guard guard(jazz->lock);
        EXPECT_EQ(jazz->state.songs->size(), 4u);
    }
    EXPECT_GT(check(audio, "Jazz"), 48000u * 8);
}

// A song whose file was cut after it was read plays what is left and is padded
// with silence; a song whose file was deleted gives one line and the next song
// starts at once.
TEST_F(Playback, ShortAndDeletedSongs) {
    const StationRef blues = station("Blues");
    ASSERT_TRUE(blues);
    // Nobody listened to this station yet: nothing of it is decoded. The songs
    // of its next seconds, in clock order:
    std::vector<std::uint64_t> coming;
    {
        std::lock_guard guard(blues->lock);
        StationState& state = blues->state;
        const std::uint64_t now = SampleClock::now();
        for (std::uint64_t u = now; u < now + 48000 * 14 && coming.size() < 3;) {
            const auto song = find_song_at(state.timetable, position_at(state.timetable.timeline, u));
            ASSERT_TRUE(song);
            const SongSegment segment = song_segment(state.timetable.timeline, u, song->offset, song->duration);
            if (segment.start > now + 48000 / 2) coming.push_back(song->index);
            u = segment.to;
        }
        ASSERT_EQ(coming.size(), 3u);
        // Cut about a second from the first song to come (its last FLAC frames),
        // delete the second one's file.
        const std::string cut = (*state.songs)[coming[0]].path;
        const auto size = fs::file_size(path_from_utf8(cut));
        fs::resize_file(path_from_utf8(cut), size - size / 4);
        fs::remove(path_from_utf8((*state.songs)[coming[1]].path));
    }
    const std::size_t lines_before = palvohook_log_count();
    Recording audio = record(*blues, 12.0);
    check(audio, "Blues");
    std::vector<std::string> lines = log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    std::string deleted;
    {
        std::lock_guard guard(blues->lock);
        deleted = (*blues->state.songs)[coming[1]].path;
    }
    const std::string line = "palvoradio: \"" + deleted + "\" ended early: playing the next song";
    EXPECT_GE(std::count(lines.begin(), lines.end(), line), 1) << "log:\n" << ::testing::PrintToString(lines);
    // The jump moved the programme: the recording saw at least that change.
    EXPECT_GE(audio.programmes.size(), 2u);
}
