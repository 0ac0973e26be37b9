// The in-game menu through one whole life of the plug-in, driven as a player
// drives it: key presses go through the stand-in host's key thread into the
// plug-in's key handler, and the host runs one pass of the script main per
// frame. The menu opens; a station is added (its name typed, its folder
// picked), shows "Reading the songs" and then its songs; it is renamed, gets
// a folder and loses it again, gets a logo; the car is tuned in to it and
// plays it; a song is skipped; the volume goes up; a hot key is bound (and a
// taken key refused) and acts once the menu is closed, not while it is open;
// the station is removed. After each step the settings file is checked, and
// the game's radio follows. One life per process: STOP stays set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game_image.h"
#include "game_world.h"
#include "host/log_lines.h"
#include "host/palvohook_control.h"
#include "music_fixture.h"
#include "platform/platform.h"
#include "plugin/lifecycle.h"
#include "station.h"
#include "text.h"

namespace fs = std::filesystem;
using music_fixture::Encoding;
using music_fixture::MusicSpec;
using music_fixture::Signal;

namespace {

constexpr std::uint32_t SHIFT = 0x10, ENTER = 0x0D, ESC = 0x1B, BACK = 0x08;
constexpr std::uint32_t LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
constexpr std::uint32_t HOME = 0x24, F5 = 0x74, F6 = 0x75;
constexpr std::uint32_t STEP_TIMEOUT_MS = 20000;

using palvohook_test::log_lines;

// The texts the menu drew in the frame that ran last.
std::vector<std::string> drawn() {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < palvohook_draw_count(PALVOHOOK_CURRENT_FRAME); ++i) {
        PalvohookDraw call{};
        if (!palvohook_draw_call(PALVOHOOK_CURRENT_FRAME, i, &call) || call.kind != PALVOHOOK_DRAW_TEXT) continue;
        std::string text(1024, '\0');
        const int length = palvohook_draw_text(PALVOHOOK_CURRENT_FRAME, i, text.data(), text.size());
        text.resize(length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1));
        texts.push_back(std::move(text));
    }
    return texts;
}

bool shown(const std::string& text) {
    const auto texts = drawn();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string all_drawn() {
    std::string out;
    for (const std::string& text : drawn()) out += "[" + text + "] ";
    return out;
}

void step() {
    ASSERT_EQ(palvohook_step_frames(1, STEP_TIMEOUT_MS), 1);
}

// Frames one after the other until the condition holds; false after `seconds`.
template <typename Condition>
bool frames_until(Condition condition, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (palvohook_step_frames(1, STEP_TIMEOUT_MS) != 1) return false;
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A key down in one frame and up in the next, as a quick press.
void press(std::uint32_t vk, bool shift = false) {
    if (shift) palvohook_key_down(SHIFT);
    palvohook_key_down(vk);
    ASSERT_EQ(palvohook_wait_keys_delivered(5000), 1);
    step();
    palvohook_key_up(vk);
    if (shift) palvohook_key_up(SHIFT);
    ASSERT_EQ(palvohook_wait_keys_delivered(5000), 1);
    step();
}

void press_times(std::uint32_t vk, int times) {
    for (int i = 0; i < times; ++i) press(vk);
}

// Letters only: capitals with Shift.
void type(const std::string& text) {
    for (const char c : text) {
        const bool capital = c >= 'A' && c <= 'Z';
        press(static_cast<std::uint32_t>(capital ? c : c - 'a' + 'A'), capital);
    }
}

// The row at `index` of the focused right column, from its top.
void to_row(int index) {
    press_times(UP, 12);
    press_times(DOWN, index);
}

std::string ini(const fs::path& folder) {
    const platform::FileBytes file = platform::read_whole_file(folder / "palvoradio.ini");
    return file.error == platform::FileError::none ? file.bytes : "<none>";
}

std::vector<standin_game::RadioStationView> our_stations() {
    std::vector<standin_game::RadioStationView> ours = standin_game::radio_stations();
    std::erase_if(ours, [](const standin_game::RadioStationView& view) { return view.game_owned; });
    return ours;
}

std::optional<standin_game::RadioStationView> on_radio(const std::string& name) {
    for (const auto& view : our_stations())
        if (view.name == name) return view;
    return std::nullopt;
}

std::vector<std::string> radio_names() {
    std::vector<std::string> names;
    for (const auto& view : our_stations()) names.push_back(view.name.value_or("?"));
    return names;
}

bool car_plays(std::uint64_t station) {
    for (const auto& chunk : standin_game::take_car_audio())
        if (chunk.station == station && chunk.silent_frames == 0 &&
            std::any_of(chunk.samples.begin(), chunk.samples.end(), [](std::int16_t s) { return s != 0; }))
            return true;
    return false;
}

std::optional<float> car_volume(std::uint64_t station) {
    std::optional<float> volume;
    for (const auto& chunk : standin_game::take_car_audio())
        if (chunk.station == station) volume = chunk.volume;
    return volume;
}

std::string song_shown(std::uint64_t station) {
    const auto playing = standin_game::now_playing(station);
    return playing && playing->title ? *playing->title : std::string();
}

// A 2 by 2 picture as a 24-bit BMP.
std::string small_bmp() {
    std::string out = "BM";
    const auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const auto le16 = [&](std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    le32(54 + 16);
    le32(0);
    le32(54);
    le32(40);
    le32(2);
    le32(2);
    le16(1);
    le16(24);
    le32(0);
    le32(16);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);
    for (int row = 0; row < 2; ++row) out += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // 2 pixels, padded
    return out;
}

struct SongFile {
    MusicSpec spec;
    const char* name;
};

} // namespace

TEST(MenuJourney, AStationFromItsNameToItsRemovalThroughTheKeys) {
    const fs::path folder =
        fs::temp_directory_path() / ("palvoradio-menu-journey-" + std::to_string(platform::current_process_id()));
    fs::remove_all(folder);
    const fs::path tones = folder / "Tones";
    const fs::path music = folder / "Music";
    const fs::path rock = music / "Rock";
    const fs::path more = music / "More";
    const std::vector<std::pair<fs::path, SongFile>> files = {
        {tones, {{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 440, 16, "Tone One", "Palvo"}, "a.flac"}},
        {tones, {{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 550, 16, "Tone Two", "Palvo"}, "b.flac"}},
        {rock, {{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 330, 16, "Rock One", "Band"}, "1.flac"}},
        {rock, {{Encoding::flac, 48000, 2, 48000 * 3, Signal::tone, 660, 16, "Rock Two", "Band"}, "2.flac"}},
        {more, {{Encoding::mp3, 44100, 2, 44100 * 3, Signal::tone, 770, 16, "More One", "Band"}, "3.mp3"}},
    };
    for (const auto& [where, file] : files) {
        fs::create_directories(where);
        const auto made = music_fixture::music_file(file.spec);
        if (!made) GTEST_SKIP() << music_fixture::unavailable_reason();
        fs::copy_file(*made, where / file.name);
    }
    ASSERT_TRUE(platform::write_whole_file(music / "logo.bmp", small_bmp()));
    if (!platform::show_game_window({1920, 1080}))
        GTEST_SKIP() << "no game window in front (wine needs a display: run it under xvfb-run)";

    const std::string tones_section = "[Tones]\nfolder = " + path_to_utf8(tones) + "\n";
    fs::current_path(folder); // the plug-in's files land here (no module file name)
    platform::set_env("USERPROFILE", path_to_utf8(folder));
    ASSERT_TRUE(platform::write_whole_file(folder / "palvoradio.ini", tones_section));

    const auto base = standin_game::create_game_image();
    ASSERT_TRUE(base);
    ASSERT_TRUE(standin_game::start_game_audio());
    for (const std::uint64_t hash : standin_game::SCRIPT_FUNCTION_HASHES)
        palvohook_set_native(hash, standin_game::answer_native, nullptr);
    palvohook_set_game_base(*base);
    palvohook_set_frame_rate(0);
    ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);
    ASSERT_TRUE(frames_until([] { return our_stations().size() == 1; })) << "Tones on the radio";

    // The menu key opens the menu, which blocks the game's input and lists the station.
    press(HOME);
    ASSERT_TRUE(shown("PalvoRadio")) << "the menu opened: " << all_drawn();
    EXPECT_TRUE(shown("Tones")) << all_drawn();
    EXPECT_TRUE(shown("Add a station")) << all_drawn();

    // Add a station: its name typed, then its folder picked in the browser,
    // which opens in the Music folder.
    press(DOWN);
    press(ENTER);
    type("Rock");
    EXPECT_TRUE(shown("Rock_")) << all_drawn();
    press(ENTER);
    EXPECT_TRUE(shown("Folder for Rock")) << all_drawn();
    EXPECT_TRUE(shown(path_to_utf8(music))) << all_drawn();
    EXPECT_TRUE(shown("More") && shown("Rock")) << all_drawn();
    press_times(DOWN, 2); // Use this folder, More, Rock
    press(ENTER);
    EXPECT_TRUE(shown(path_to_utf8(rock))) << all_drawn();
    press(ENTER); // Use this folder
    const std::string rock_section = "[Rock]\nfolder = " + path_to_utf8(rock) + "\n";
    EXPECT_EQ(ini(folder), tones_section + "\n" + rock_section);
    EXPECT_TRUE(shown("Rock joins the radio once its songs are read")) << all_drawn();
    EXPECT_TRUE(shown("Reading the songs")) << all_drawn();
    EXPECT_TRUE(frames_until([] { return shown("Band - Rock One") || shown("Band - Rock Two"); })) << all_drawn();
    EXPECT_TRUE(shown("2 songs, 0 min")) << all_drawn();
    EXPECT_TRUE(frames_until([] { return on_radio("Rock").has_value(); }));

    // Rename it: Enter on the entry focuses its rows; "Name" is the third.
    press(ENTER);
    to_row(2);
    press(ENTER);
    EXPECT_TRUE(shown("New name")) << all_drawn();
    press_times(BACK, 4);
    type("Stone");
    press(ENTER);
    const std::string stone_section = "[Stone]\nfolder = " + path_to_utf8(rock) + "\n";
    EXPECT_EQ(ini(folder), tones_section + "\n" + stone_section);
    EXPECT_TRUE(frames_until([] { return on_radio("Stone").has_value() && !on_radio("Rock"); })) << all_drawn();
    EXPECT_TRUE(frames_until([] { return shown("Stone") && (shown("Band - Rock One") || shown("Band - Rock Two")); }));

    // Add a folder: the browser opens where the last choice was made.
    // Rows: Tune in, Skip this song, Name, Logo, the folder, Add a folder, Remove this station.
    to_row(5);
    press(ENTER);
    EXPECT_TRUE(shown("Folder for Stone")) << all_drawn();
    press(DOWN); // More
    press(RIGHT);
    press(ENTER);
    const std::string with_more = stone_section + "folder = " + path_to_utf8(more) + "\n";
    EXPECT_EQ(ini(folder), tones_section + "\n" + with_more);
    EXPECT_TRUE(frames_until([] { return shown("3 songs, 0 min"); })) << all_drawn();
    EXPECT_TRUE(shown(path_to_utf8(more))) << all_drawn();
    EXPECT_TRUE(shown("1 song")) << all_drawn();

    // Remove it again: two Enters on its row in a row.
    to_row(5);
    press(ENTER);
    EXPECT_TRUE(shown("Press Enter again to remove")) << all_drawn();
    EXPECT_EQ(ini(folder), tones_section + "\n" + with_more);
    press(ENTER);
    EXPECT_EQ(ini(folder), tones_section + "\n" + stone_section);
    EXPECT_TRUE(frames_until([] { return shown("2 songs, 0 min"); })) << all_drawn();

    // A logo from the picture beside the folders; the game gets its texture.
    to_row(3);
    press(ENTER);
    EXPECT_TRUE(shown("Logo for Stone")) << all_drawn();
    EXPECT_TRUE(shown("Use the PalvoRadio logo")) << all_drawn();
    press_times(DOWN, 3); // the built-in logo, More, Rock, logo.bmp
    press(ENTER);
    EXPECT_EQ(ini(folder), tones_section + "\n" + stone_section + "logo = " + path_to_utf8(music / "logo.bmp") + "\n");
    EXPECT_TRUE(frames_until([] { return shown("logo.bmp"); })) << all_drawn();
    const auto logo_before = on_radio("Stone");
    ASSERT_TRUE(logo_before);
    EXPECT_TRUE(frames_until([&] {
        const auto now = on_radio("Stone");
        return now && now->logo_known && now->logo_texture != logo_before->logo_texture;
    })) << "the game shows the new logo";

    // Tune in: the car plays the station.
    to_row(0);
    press(ENTER);
    EXPECT_TRUE(shown("Tuned in to Stone")) << all_drawn();
    const std::uint64_t stone = on_radio("Stone")->object;
    EXPECT_TRUE(frames_until([&] { return standin_game::tuned_station() == stone; }));
    EXPECT_TRUE(frames_until([&] { return car_plays(stone); })) << "the car plays Stone";
    EXPECT_TRUE(frames_until([&] { return !song_shown(stone).empty(); }));

    // Skip this song: the game shows the other song.
    const std::string before_skip = song_shown(stone);
    to_row(1);
    press(ENTER);
    EXPECT_TRUE(frames_until([&] { return !song_shown(stone).empty() && song_shown(stone) != before_skip; }, 10))
        << before_skip;

    // The volume goes up by one step; the car plays at the new volume.
    const std::optional<float> volume_before = car_volume(stone);
    press(ESC);
    press_times(DOWN, 2); // Add a station, Settings
    press(ENTER);
    EXPECT_TRUE(shown("Volume") && shown("+0 dB")) << all_drawn();
    press(RIGHT);
    EXPECT_EQ(ini(folder), "volume = 1\n" + tones_section + "\n" + stone_section + "logo = " +
                               path_to_utf8(music / "logo.bmp") + "\n");
    EXPECT_TRUE(frames_until([] { return shown("+1 dB"); })) << all_drawn();
    ASSERT_TRUE(volume_before);
    EXPECT_TRUE(frames_until([&] {
        const auto now = car_volume(stone);
        return now && *now > *volume_before + 0.5f;
    })) << *volume_before;

    // Bind "Next song" to F5; F5 for "Previous song" is then refused.
    to_row(2);
    press(ENTER);
    EXPECT_TRUE(shown("Press a key")) << all_drawn();
    press(F5);
    const std::string bound = "volume = 1\nnext = F5\n" + tones_section + "\n" + stone_section + "logo = " +
                              path_to_utf8(music / "logo.bmp") + "\n";
    EXPECT_EQ(ini(folder), bound);
    EXPECT_TRUE(frames_until([] { return shown("F5"); })) << all_drawn();
    press(DOWN);
    press(ENTER);
    press(F5);
    EXPECT_TRUE(shown("This key is already used here")) << all_drawn();
    press(ESC);
    EXPECT_EQ(ini(folder), bound);

    // The hot key does nothing while the menu is open, and skips once it is closed.
    const std::string before_hot_key = song_shown(stone);
    press(F5);
    press(F6);
    for (int i = 0; i < 30; ++i) step();
    EXPECT_EQ(song_shown(stone), before_hot_key);
    press(LEFT);
    press(ESC);
    EXPECT_FALSE(shown("PalvoRadio")) << "closed";
    press(F5);
    EXPECT_TRUE(frames_until([&] { return song_shown(stone) != before_hot_key; }, 10)) << before_hot_key;

    // Remove the station: it leaves the settings and the radio; the other stays.
    press(HOME);
    press_times(UP, 3);
    press(DOWN); // Stone
    press(ENTER);
    to_row(6);
    press(ENTER);
    EXPECT_EQ(ini(folder), bound);
    press(ENTER);
    EXPECT_EQ(ini(folder), "volume = 1\nnext = F5\n" + tones_section + "\n");
    EXPECT_TRUE(shown("Stone is removed, its music files are untouched")) << all_drawn();
    // The game keeps a station on its list while the car plays it: it goes once the car is tuned away.
    standin_game::tune_radio(standin_game::game_stations()[2]);
    EXPECT_TRUE(frames_until([] { return radio_names() == std::vector<std::string>{"Tones"}; }, 20)) << [] {
        std::string out;
        for (const auto& view : our_stations())
            out += view.name.value_or("?") + (view.on_wheel ? " on the wheel; " : " off the wheel; ");
        return out;
    }();
    EXPECT_TRUE(fs::exists(rock / "1.flac"));
    press(HOME);

    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    for (const std::string& line : log_lines()) EXPECT_EQ(line.find("cannot"), std::string::npos) << line;
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(folder, ignored);
}
