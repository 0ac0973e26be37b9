/*
 * Checks how settings, published stations and their songs become the menu's texts, entries and
 * rows. The formatting functions and build_folder_rows are called directly with made-up songs. The
 * other tests write an ini text, publish local or remote stations where they need them, and let
 * build_rows fill the shared state: the entries on the left, and the rows of the entry at
 * left_selection on the right. A changed selection, ini or station list therefore has to be
 * followed by build_rows or a frame before the state is compared.
 */
#include <gtest/gtest.h>

#include "menu_actions.h"
#include "menu_format.h"
#include "menu_test_support.h"

using namespace menu_test;

namespace {

// Song lengths are whole numbers of which 48000 make a second, so the texts below can be tested
// one unit short of a minute.
constexpr std::uint64_t SECOND = 48000;
constexpr std::uint64_t MINUTE = 60 * SECOND;

class MenuRows : public MenuTest {
protected:
    // Makes a station that is not published, so the menu sees it only if a test publishes it. The
    // songs are set under the station's lock, which is released on return. Every station made here
    // has the id 7, so tests that need several tell them apart by name and kind.
    static StationRef station_of(std::vector<Song> songs, bool local = true, const std::string& name = "S") {
        StationRef station = new_station(7, local, name);
        std::lock_guard guard(station->lock);
        set_songs(station->state, songs, 1, {}, 0);
        return station;
    }
    // Names and folders both carry the index, so no two sections are alike and an entry's name
    // shows its place in the ini.
    static std::string ini_of_stations(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += "[S" + std::to_string(i) + "]\nfolder = /m/" + std::to_string(i) + "\n\n";
        return text;
    }
};

} // namespace

// Lengths are cut to whole minutes, never rounded up: 59 min 59 s stays "59 min". From 60 minutes
// on, hours appear and the minutes stay even when they are 0. Hours don't turn into days.
TEST(MenuTexts, LengthsCountsAndVolumes) {
    EXPECT_EQ(length_text(0), "0 min");
    EXPECT_EQ(length_text(MINUTE - 1), "0 min");
    EXPECT_EQ(length_text(59 * MINUTE + 59 * SECOND), "59 min");
    EXPECT_EQ(length_text(60 * MINUTE), "1 h 0 min");
    EXPECT_EQ(length_text(125 * MINUTE), "2 h 5 min");
    EXPECT_EQ(length_text(25 * 60 * MINUTE + 59 * MINUTE + 59 * SECOND), "25 h 59 min");
    EXPECT_EQ(song_count_text(0), "0 songs");
    EXPECT_EQ(song_count_text(1), "1 song");
    EXPECT_EQ(song_count_text(2), "2 songs");
    // Zero has a plus sign even as -0.0, which a plain sign test on the printed number would show
    // as "-0". Small values must not fall into exponent form, as 0.00001 would with general
    // formatting, and trailing zeros are dropped.
    const std::vector<std::pair<float, const char*>> volumes = {
        {0.0f, "+0 dB"}, {-0.0f, "+0 dB"}, {-5.0f, "-5 dB"}, {2.5f, "+2.5 dB"}, {10.0f, "+10 dB"},
        {-40.0f, "-40 dB"}, {0.1f, "+0.1 dB"}, {0.00001f, "+0.00001 dB"}, {-3.25f, "-3.25 dB"},
    };
    for (const auto& [volume, text] : volumes) EXPECT_EQ(volume_text(volume), text) << volume;
}

TEST_F(MenuRows, StationDetailAndStatusTexts) {
    struct Case {
        const char* what;
        std::vector<Song> songs;
        std::uint32_t pending;
        std::string status;
        std::string detail;
    };
    // Two songs get a third of the total and the last one the remainder, so integer division loses
    // nothing and the sum is exactly the length under test.
    const auto three = [](std::uint64_t total) {
        return std::vector<Song>{{"/m/a.mp3", "A", "X", total / 3}, {"/m/b.mp3", "B", "X", total / 3},
                                 {"/m/c.mp3", "C", "X", total - 2 * (total / 3)}};
    };
    const std::vector<Case> cases = {
        {"59 min 59 s", three(59 * MINUTE + 59 * SECOND), 0, "X - ", "3 songs, 59 min"},
        {"one hour", three(60 * MINUTE), 0, "X - ", "3 songs, 1 h 0 min"},
        {"2 h 5 min", three(125 * MINUTE), 0, "X - ", "3 songs, 2 h 5 min"},
        {"an empty artist", {{"/m/a.mp3", "Only Title", "", MINUTE}}, 0, "Only Title", "1 song, 1 min"},
        {"no songs, messages pending", {}, 1, "Reading the songs", "0 songs, 0 min"},
        {"no songs, nothing pending", {}, 0, "No mp3 or flac files found", "0 songs, 0 min"},
    };
    for (const Case& c : cases) {
        StationRef station = station_of(c.songs);
        {
            std::lock_guard guard(station->lock);
            station->state.logo = 0x1234;
        }
        // The counter of pending commands is shared by the whole program. It alone separates
        // "Reading the songs" from "No mp3 or flac files found" for a station without songs. The
        // same amount is taken off right after the call, so that the next case starts from the old
        // count.
        PENDING_COMMANDS.fetch_add(c.pending);
        const StationStatus status = format_station_status_at(*station, 10 * SECOND);
        PENDING_COMMANDS.fetch_sub(c.pending);
        EXPECT_EQ(status.detail, c.detail) << c.what;
        // Only the beginning is compared, because which of the three songs is playing is not the
        // point here; all have the artist X. An empty artist must drop the " - " as well, so that
        // text begins with the title.
        EXPECT_TRUE(status.status.starts_with(c.status)) << c.what << ": " << status.status;
        EXPECT_EQ(status.logo, std::optional<std::uint64_t>(0x1234)) << c.what;
    }
}

// A song counts for a folder if the folder's components are the first components of its path.
// "/m/rock" thus takes a.mp3 and live/b.mp3 but neither "/m/rocks" nor "/m/Rock", as case matters.
// Both slashes separate, and doubled slashes, "." and a trailing slash are ignored. ".." is not
// resolved, so "/m/rock/../jazz" finds nothing. "//server" is a root of its own, which is why "/"
// counts 7 songs and not 8.
TEST_F(MenuRows, FolderRowsCountTheSongsBelowEachFolderByComponents) {
    std::vector<Song> songs;
    for (const char* path : {"/m/rock/a.mp3", "/m/rock/live/b.mp3", "/m/rocks/c.mp3", "/m/jazz/d.flac", "/m/Rock/e.mp3",
                             "\\m\\jazz\\f.mp3", "/m//jazz/./g.mp3", "//server/share/h.mp3"})
        songs.push_back(Song{path, "", "", 1});
    const StationRef station = station_of(songs);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/m/rock", "2 songs"},        {"/m/rock/", "2 songs"},      {"/m", "7 songs"},
        {"/m/rock/live", "1 song"},    {"/m/pop", "0 songs"},        {"/m/ro", "0 songs"},
        {"/m/jazz", "3 songs"},        {"\\m\\jazz\\", "3 songs"}, {"/m/./jazz", "3 songs"},
        {"/", "7 songs"},              {"//server/share", "1 song"}, {"/m/rock/../jazz", "0 songs"},
        {"/m/rock/a.mp3", "1 song"},   {"m/rock", "0 songs"},
    };
    std::vector<std::filesystem::path> folders;
    for (const auto& [folder, count] : expected) folders.push_back(path_from_utf8(folder));
    const std::vector<MenuRow> rows = build_folder_rows(folders, *station->state.songs);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The label and the action keep the folder as it was written, "/m/rock/" with its last
        // slash; the simplified form serves only the counting.
        EXPECT_EQ(rows[i].label, expected[i].first);
        EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].label;
        ASSERT_TRUE(rows[i].action.is<RowAction::Folder>());
        EXPECT_EQ(rows[i].action.get_if<RowAction::Folder>()->path, folders[i]);
    }
    // A longer list, with titles and artists between the paths.
    std::vector<Song> many;
    // Every fifth song lies in /m/a, which makes 10 of 50. Every second artist is empty, so the
    // strings between one path and the next vary in length and a count that loses its place among
    // them would show.
    for (int i = 0; i < 50; ++i)
        many.push_back(Song{std::string(i % 5 == 0 ? "/m/a/" : "/m/b/") + std::to_string(i) + ".mp3",
                            "title " + std::to_string(i), i % 2 ? "artist" : "", 1});
    const StationRef long_list = station_of(many);
    const std::vector<MenuRow> counted = build_folder_rows({"/m/a", "/m/b", "/m"}, *long_list->state.songs);
    EXPECT_EQ(counted[0].value, "10 songs");
    EXPECT_EQ(counted[1].value, "40 songs");
    EXPECT_EQ(counted[2].value, "50 songs");
}

TEST_F(MenuRows, EntriesAndRowsOfEachKind) {
    write_ini("volume = 2.5\nshare = no\nnext = F3\n\n[Rock]\nfolder = /m/rock\nfolder = /m/none\nlogo = /p/rock.png\n\n"
              "[Jazz]\nfolder = /m/jazz\n\n[New]\nfolder = /m/new\n");
    StationRef rock = new_station(1, true, "Rock");
    {
        std::lock_guard guard(rock->lock);
        set_songs(rock->state, {{"/m/rock/a.mp3", "Song", "Band", MINUTE}}, 1, {}, 0);
    }
    StationRef jazz = new_station(2, true, "Jazz"); // loaded, no songs
    StationRef peer = station_of({{"", "Peer song", "Peer", MINUTE}}, false, "Peer's");
    // Published in the opposite order to the ini: the entries below come out as Rock, Jazz, so the
    // settings give the order and a published station is matched to its section by name.
    publish_local_stations({jazz, rock});
    publish_remote_stations({peer});
    build_rows(state);
    EXPECT_EQ(entry_names(), (std::vector<std::string>{"Rock", "Jazz", "New", "Peer's", "Add a station", "Settings"}));
    EXPECT_EQ(state.entries[0].status, "Band - Song");
    EXPECT_EQ(state.entries[2].status, "Reading the songs");
    EXPECT_EQ(state.entries[2].detail, "");
    EXPECT_EQ(state.entries[3].status, "Peer - Peer song");
    EXPECT_EQ(state.entries[4].detail, "Give it a name, then pick a folder of mp3 or flac files");
    EXPECT_EQ(state.entries[5].detail, "For every station");
    ASSERT_NE(state.entries[0].kind.get_if<MenuEntryKind::OwnStation>(), nullptr);
    EXPECT_EQ(state.entries[0].kind.get_if<MenuEntryKind::OwnStation>()->station, rock);
    // New is in the settings but was never published. It still gets an entry, with a null station,
    // so code that handles an own entry has to check the pointer before using it.
    EXPECT_EQ(state.entries[2].kind.get_if<MenuEntryKind::OwnStation>()->station, nullptr);

    using Rows = std::vector<std::pair<std::string, std::string>>;
    // state.rows covers only the selected entry, so each entry has to be selected and the rows
    // built again before they are copied out.
    const auto rows_of = [&](std::size_t entry) {
        state.left_selection = entry;
        build_rows(state);
        Rows rows;
        for (const MenuRow& row : state.rows) rows.emplace_back(row.label, row.value);
        return rows;
    };
    EXPECT_EQ(rows_of(0), (Rows{{"Tune in", ""}, {"Skip this song", ""}, {"Name", "Rock"}, {"Logo", "rock.png"},
                                {"/m/rock", "1 song"}, {"/m/none", "0 songs"}, {"Add a folder", ""},
                                {"Remove this station", ""}}));
    // Loaded without songs, and not loaded yet: nothing to tune in to or skip.
    EXPECT_EQ(rows_of(1), (Rows{{"Name", "Jazz"}, {"Logo", "PalvoRadio logo"}, {"/m/jazz", "0 songs"},
                                {"Add a folder", ""}, {"Remove this station", ""}}));
    EXPECT_EQ(rows_of(2), (Rows{{"Name", "New"}, {"Logo", "PalvoRadio logo"}, {"/m/new", "0 songs"},
                                {"Add a folder", ""}, {"Remove this station", ""}}));
    EXPECT_EQ(rows_of(3), (Rows{{"Tune in", ""}}));
    EXPECT_EQ(rows_of(4), Rows{});
    EXPECT_EQ(rows_of(5), (Rows{{"Volume", "+2.5 dB"}, {"Share my stations in co-op", "No"}, {"Next song", "F3"},
                                {"Previous song", "PageUp"}, {"This menu", "Home"}}));

    // An own entry whose station is no longer in the settings has no rows.
    const MenuEntry stale = state.entries[0];
    Settings without_rock = *current_settings();
    without_rock.stations.erase(without_rock.stations.begin());
    // The copied entry still holds a live station with a song. The rows nevertheless depend on
    // finding its section in the settings passed in, and without one the result is empty.
    EXPECT_TRUE(build_entry_rows(stale, without_rock).empty());
}

// Removal is offered only while another station would remain; compare the two-step longer lists of
// the test before. Nothing is published here, so "Tune in" and "Skip this song" are absent too.
TEST_F(MenuRows, OneStationHasNoRemovalRow) {
    write_ini("[Only]\nfolder = /m\n");
    build_rows(state);
    EXPECT_EQ(row_labels(), (std::vector<std::string>{"Name", "Logo", "/m", "Add a folder"}));
}

TEST_F(MenuRows, OneHundredAndTwentyStationsListTheFirstHundred) {
    write_ini(ini_of_stations(120));
    publish_remote_stations({station_of({}, false, "Peer's")});
    open_menu();
    // 100 own stations, 1 co-op station and the two fixed entries make 103. S100 to S119 are not
    // listed, and the cut applies to own stations alone, so the co-op one still follows S99.
    ASSERT_EQ(state.entries.size(), 103u);
    EXPECT_EQ(state.entries[99].name, "S99");
    EXPECT_EQ(state.entries[100].name, "Peer's");
    EXPECT_EQ(state.entries[101].name, "Add a station");
    EXPECT_EQ(state.entries[102].name, "Settings");
    // The limit counts all 120.
    state.left_selection = 101;
    // Enter on "Add a station" would otherwise leave the list to ask for a name. With the limit
    // reached, the screen stays and a message appears instead.
    frame({VK_ENTER});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_EQ(status(), "The radio holds 100 stations at most");
    select_row("S0", "Remove this station");
}

TEST_F(MenuRows, TheSelectionFollowsItsEntryByKindAndName) {
    write_ini("[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n");
    open_menu();
    // A co-op station appears above "Add a station" while it is selected.
    state.left_selection = entry_index("Add a station");
    // The new entry moves "Add a station" from index 2 to 3, so a selection kept as a bare number
    // would now point at the co-op station.
    publish_remote_stations({station_of({}, false, "Peer's")});
    build_rows(state);
    EXPECT_EQ(state.entries[state.left_selection].name, "Add a station");
    // A renamed station is not found again: the index stays.
    state.left_selection = entry_index("Jazz");
    // The screen holds the new name and, second, the name of the station being renamed. Enter
    // carries the change out, after which no entry is called Jazz and index 1 is kept, which is
    // where Blues now stands.
    state.screen = MenuScreen::Naming{"Blues", std::string("Jazz")};
    frame({VK_ENTER});
    EXPECT_EQ(state.left_selection, 1u);
    EXPECT_EQ(state.entries[1].name, "Blues");
    // An own station and a co-op station of the same name are different kinds.
    publish_remote_stations({station_of({}, false, "Rock")});
    build_rows(state);
    // The index is 2 here. Pop then comes in front and moves the co-op Rock to 3, while the own
    // Rock goes to 1; matching by name alone would stop at 1.
    state.left_selection = entry_index("Add a station") - 1; // the co-op Rock
    write_ini("[Pop]\nfolder = /p\n\n[Rock]\nfolder = /r\n\n[Blues]\nfolder = /j\n");
    build_rows(state);
    EXPECT_EQ(state.left_selection, 3u);
    EXPECT_TRUE(state.entries[3].kind.is<MenuEntryKind::SharedStation>());
    // The right selection is clamped to the new rows, never below 0.
    state.left_selection = entry_index("Settings");
    // Settings has five rows, so 9 is brought down to the last index, 4. "Add a station" has none,
    // where count - 1 would fall below zero, so the result has to be held at 0.
    state.right_selection = 9;
    build_rows(state);
    EXPECT_EQ(state.right_selection, 4u);
    state.left_selection = entry_index("Add a station");
    build_rows(state);
    EXPECT_EQ(state.right_selection, 0u);
}
