/*
 * Runs the seven edit functions on a real ini file and compares what each leaves behind: the bytes
 * of the file, the published settings, the messages to the worker, and the host's log and
 * notifications. Edits of stations send Reload, and a rename SaveMemory as well; a plain setting
 * sends nothing and raises two counters instead. Reading the sent messages also takes them off the
 * channel, so each check sees only those since the last one. A table of all the edits is run in
 * order for the rules they share, in some tests with each edit building on the result of the one
 * before.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config.h"
#include "config_test_support.h"
#include "station.h"
#include "worker_channel_fixture.h"

namespace {

// The edits on a palvoradio.ini in a temporary folder, with USERPROFILE set
// there, the worker channel open and the host's output collected.
class SettingsEdits : public WorkerChannelTest {
protected:
    void SetUp() override {
        WorkerChannelTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before going on.
        if (IsSkipped()) return;
        publish_local_stations({});
    }
    // The published list lives outside the fixture, so without this the next test would start with
    // these stations.
    void TearDown() override { publish_local_stations({}); }

    std::optional<std::string> contents() const { return read_bytes(file); }
    // The line an edit writes when it puts the fallback station's folder into the file, without
    // its line end.
    std::string music_line() const { return "folder = " + path_to_utf8(music); }

    // Publishes own stations with these names; the ones marked playing get a song.
    static std::vector<StationRef> publish_stations(const std::vector<std::pair<std::string, bool>>& stations) {
        // Ids count up from 1 in the order given. The returned list holds the same stations that
        // were published, so a test can see a later rename through it.
        StationList list;
        std::uint32_t id = 1;
        for (const auto& [name, playing] : stations) {
            StationRef station = new_station(id++, true, name);
            // One empty Song is enough: only a station with songs counts as playing.
            if (playing) station->state.songs = make_song_list({Song{}});
            list.push_back(station);
        }
        publish_local_stations(list);
        return list;
    }

    // Members are set up in this order and destroyed in reverse: the file and the profile need the
    // folder, and USERPROFILE and the music path need the profile.
    TempFolder folder;
    const std::filesystem::path file = folder / "palvoradio.ini";
    const std::string profile = path_to_utf8(folder.path() / "Ann");
    const UserProfile user{profile};
    const std::filesystem::path music = path_from_utf8(profile) / "Music";
    HostOutput output;
};

// Every edit with a sample argument, for the cases that hold for all seven.
struct Edit {
    const char* name;
    // Takes only the file; the other arguments are fixed in the table.
    std::function<void(const std::filesystem::path&)> run;
    std::vector<std::string> messages_after_success;
    // Empty for every edit in the table: one that could not save must not make the worker reload.
    std::vector<std::string> messages_after_failure;
};

std::vector<Edit> all_edits() {
    using P = const std::filesystem::path&;
    // The order matters where the file is not rewritten between edits. Rock loses its only folder
    // before it gets a new one, and the rename comes last because the edits before it look for
    // "Rock".
    return {
        {"set_station_logo", [](P f) { set_station_logo(f, "Rock", "rock.png"); }, {"Reload"}, {}},
        {"remove_station", [](P f) { remove_station(f, "Jazz"); }, {"Reload"}, {}},
        {"remove_station_folder", [](P f) { remove_station_folder(f, "Rock", "D:\\Rock"); }, {"Reload"}, {}},
        {"add_station_folder", [](P f) { add_station_folder(f, "Rock", "E:\\More"); }, {"Reload"}, {}},
        {"add_station", [](P f) { add_station(f, "Pop", "P:\\Pop"); }, {"Reload"}, {}},
        {"set_setting", [](P f) { set_setting(f, "volume", "-3"); }, {}, {}},
        {"rename_station", [](P f) { rename_station(f, "Rock", "Metal"); }, {"Reload", "SaveMemory"}, {}},
    };
}

} // namespace

TEST_F(SettingsEdits, AddStationWritesOutAPlayingFallbackStation) {
    // With no file, My Radio exists only as the fallback, which a section with a folder would end.
    // As it is playing, its music folder is written out first and both stations remain.
    publish_stations({{"My Radio", true}});
    add_station(file, "Rock", "D:\\Rock");
    EXPECT_EQ(contents(), music_line() + "\n\n[Rock]\nfolder = D:\\Rock\n");
    EXPECT_EQ(message_names(sent()), std::vector<std::string>{"Reload"});
    EXPECT_EQ(describe_stations(*current_settings()), "My Radio{" + path_to_utf8(music) + "}; Rock{D:\\Rock}");
    EXPECT_TRUE(output.logs().empty());
    EXPECT_TRUE(output.notifications().empty());
}

TEST_F(SettingsEdits, AddStationLeavesOutAnEmptyFallbackStation) {
    // No station at all, a My Radio without songs, and a playing station of another name: in none
    // of them is there a playing fallback to keep.
    for (const auto& stations : std::vector<std::vector<std::pair<std::string, bool>>>{
             {}, {{"My Radio", false}}, {{"Rock", true}}}) {
        std::filesystem::remove(file);
        publish_stations(stations);
        add_station(file, "Rock", "D:\\Rock");
        EXPECT_EQ(contents(), "[Rock]\nfolder = D:\\Rock\n") << stations.size();
        EXPECT_EQ(describe_stations(*current_settings()), "Rock{D:\\Rock}");
    }
    // The search goes on past an empty station of the name.
    std::filesystem::remove(file);
    // The name matches in any case. The first match has no songs and Rock has the wrong name, so
    // it is the third station that gets the music folder written out.
    publish_stations({{"my radio", false}, {"Rock", true}, {"MY RADIO", true}});
    add_station(file, "Jazz", "J:\\");
    EXPECT_EQ(contents(), music_line() + "\n\n[Jazz]\nfolder = J:\\\n");
}

TEST_F(SettingsEdits, AddStationNamedLikeTheDefaultComesFirst) {
    write_bytes(file, "[Rock]\nfolder = r\n");
    add_station(file, "my radio", "m");
    EXPECT_EQ(contents(), "[Rock]\nfolder = r\n\n[my radio]\nfolder = m\n");
    // The section stands last in the file, yet its station is read as the first.
    EXPECT_EQ(describe_stations(*current_settings()), "my radio{m}; Rock{r}");
}

TEST_F(SettingsEdits, AddStationFolderKeepsTheFallbackFolder) {
    // Rock has no folder yet, so the fallback is still in use. No station is published here and
    // its folder is written out all the same, so this does not depend on it playing.
    write_bytes(file, "[Rock]\n");
    add_station_folder(file, "Rock", "r");
    EXPECT_EQ(contents(), music_line() + "\n[Rock]\nfolder = r\n");
    add_station_folder(file, "Rock", "s");
    // The default station has no header: its folders are the lines above the first section, and
    // "t" goes there below the music folder.
    add_station_folder(file, "my radio", "t");
    EXPECT_EQ(contents(), music_line() + "\nfolder = t\n[Rock]\nfolder = r\nfolder = s\n");
    EXPECT_EQ(message_names(sent()), (std::vector<std::string>{"Reload", "Reload", "Reload"}));
}

TEST_F(SettingsEdits, RenameTheFallbackStationWithoutAFile) {
    const auto stations = publish_stations({{"My Radio", true}, {"Rock", false}});
    rename_station(file, "My Radio", "Pop");
    // The fallback had no section that could carry a new name, so the rename makes one and gives
    // it the music folder.
    EXPECT_EQ(contents(), "[Pop]\n" + music_line() + "\n");
    EXPECT_EQ(message_names(sent()), (std::vector<std::string>{"Reload", "SaveMemory"}));
    // The running station has the new name before the reload looks for it.
    EXPECT_EQ(stations[0]->state.name, "Pop");
    EXPECT_EQ(stations[1]->state.name, "Rock");
    EXPECT_EQ(describe_stations(*current_settings()), "Pop{" + path_to_utf8(music) + "}");
}

TEST_F(SettingsEdits, RenameFindsTheRunningStationByExactName) {
    write_bytes(file, "[rock]\nfolder = r\n");
    // The two names differ only in case. A search that ignored it would stop at the first and
    // rename the wrong running station.
    const auto stations = publish_stations({{"rock", false}, {"Rock", false}});
    rename_station(file, "Rock", "Metal");
    EXPECT_EQ(stations[0]->state.name, "rock");
    EXPECT_EQ(stations[1]->state.name, "Metal");
    EXPECT_EQ(contents(), "[Metal]\nfolder = r\n"); // the file's header matches in any case
}

TEST_F(SettingsEdits, SetSettingInsertsThenReplacesAndRaisesTheCounters) {
    write_bytes(file, "; mine\n\n[Rock]\nfolder = r\n");
    // The counters are shared by the whole process, so only their difference is compared; unsigned
    // subtraction stays right even if they wrap.
    const std::uint32_t changes = CHANGES.load();
    const std::uint32_t generation = STATIONS_GENERATION.load();
    set_setting(file, "volume", "-3");
    // The line goes after the leading comment and above the first header, since below it would
    // belong to Rock.
    EXPECT_EQ(contents(), "; mine\nvolume = -3\n\n[Rock]\nfolder = r\n");
    EXPECT_EQ(current_settings()->volume, -3.0f);
    set_setting(file, "volume", "-4");
    EXPECT_EQ(contents(), "; mine\nvolume = -4\n\n[Rock]\nfolder = r\n");
    EXPECT_EQ(current_settings()->volume, -4.0f);
    set_setting(file, "share", "no");
    EXPECT_FALSE(current_settings()->share);
    // One for each of the three calls, whether the line was inserted or replaced.
    EXPECT_EQ(CHANGES.load() - changes, 3u);
    EXPECT_EQ(STATIONS_GENERATION.load() - generation, 3u);
    EXPECT_TRUE(sent().empty()); // the stations do not change
}

TEST_F(SettingsEdits, RemovingTheLastFolderBringsTheFallbackBack) {
    write_bytes(file, "; top\n[Rock]\nfolder = r\n; about rock\n");
    remove_station(file, "rock");
    // The header and the folder go, the comment inside the section stays. With no folder left in
    // the file, the music folder is the only station again.
    EXPECT_EQ(contents(), "; top\n; about rock\n");
    EXPECT_EQ(describe_stations(*current_settings()), "My Radio{" + path_to_utf8(music) + "}");
}

TEST_F(SettingsEdits, LogosAndFolders) {
    write_bytes(file, "[Rock]\nfolder = D:\\Rock\nfolder = d:/Rock/\nfolder = E:\\x\n");
    set_station_logo(file, "Rock", "rock.png");
    set_station_logo(file, "ROCK", "other.png");
    EXPECT_EQ(describe_stations(*current_settings()), "Rock{D:\\Rock,d:/Rock/,E:\\x;logo=other.png}");
    // "D:\Rock" and "d:/Rock/" count as the same folder despite case, slashes and the one at the
    // end, so both lines go and only E:\x stays.
    remove_station_folder(file, "Rock", "D:\\Rock");
    // An empty logo removes the line instead of writing an empty value.
    set_station_logo(file, "Rock", "");
    EXPECT_EQ(contents(), "[Rock]\nfolder = E:\\x\n");
    EXPECT_EQ(message_names(sent()), (std::vector<std::string>{"Reload", "Reload", "Reload", "Reload"}));
}

TEST_F(SettingsEdits, NothingToChangeStillSavesAndReloads) {
    write_bytes(file, "[Rock]\r\nfolder = r");
    // There is no station Pop, so no line is removed; the save only completes the last line, with
    // the \r\n the file already uses.
    remove_station_folder(file, "Pop", "x");
    EXPECT_EQ(contents(), "[Rock]\r\nfolder = r\r\n");
    EXPECT_EQ(message_names(sent()), std::vector<std::string>{"Reload"});
}

TEST_F(SettingsEdits, EachMessageRaisesThePendingCount) {
    const std::uint32_t before = PENDING_COMMANDS.load();
    rename_station(file, "Rock", "Metal");
    // Has to be read before sent(), which brings the count back down as it takes the two messages.
    EXPECT_EQ(PENDING_COMMANDS.load() - before, 2u);
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(PENDING_COMMANDS.load(), before);
}

TEST_F(SettingsEdits, CrLfAndByteOrderMarkSurviveEveryEdit) {
    write_bytes(file, "\xEF\xBB\xBF; mine\r\n[Rock]\r\nfolder = D:\\Rock\r\n\r\n[Jazz]\r\nfolder = j\r\n");
    for (const Edit& edit : all_edits()) {
        // The file is not written anew between edits, so each one has to keep the mark and the
        // line ends that the last one left.
        edit.run(file);
        const std::string bytes = contents().value_or("");
        EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF; mine\r\n", 0), 0u) << edit.name;
        // Looks at the byte before each \n, so one bare \n written by any edit fails.
        for (std::size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << edit.name << ": " << bytes;
    }
    EXPECT_TRUE(output.logs().empty());
    // Removing Rock's only folder left the file without one: adding the next wrote out the fallback.
    EXPECT_EQ(describe_stations(*current_settings()),
              "My Radio{" + path_to_utf8(music) + "}; Metal{E:\\More;logo=rock.png}; Pop{P:\\Pop}");
    EXPECT_EQ(current_settings()->volume, -3.0f);
}

TEST_F(SettingsEdits, FailedSaveChangesNothingAndReports) {
    const std::string before = "[Rock]\nfolder = D:\\Rock\n[Jazz]\nfolder = j\n";
    write_bytes(file, before);
    publish_settings(Settings{});
    const auto stations = publish_stations({{"Rock", true}});
    // A folder with content where the temporary file goes: the write fails.
    std::filesystem::create_directories(folder / "palvoradio.part" / "in");
    for (const Edit& edit : all_edits()) {
        // From here on the output holds only what this edit logs and shows, so one line and one
        // notification can be expected each time.
        output.mark();
        const auto published = current_settings();
        const std::uint32_t changes = CHANGES.load();
        const std::uint32_t generation = STATIONS_GENERATION.load();
        edit.run(file);
        EXPECT_EQ(contents(), before) << edit.name;
        // Compared by address, so publishing a new object with equal values would fail too.
        EXPECT_EQ(current_settings().get(), published.get()) << edit.name; // nothing published
        EXPECT_EQ(message_names(sent()), edit.messages_after_failure) << edit.name;
        ASSERT_EQ(output.logs().size(), 1u) << edit.name;
        const std::string prefix = "palvoradio: cannot write " + path_to_utf8(file) + ": ";
        EXPECT_EQ(output.logs()[0].rfind(prefix, 0), 0u) << output.logs()[0];
        // Longer than the prefix means that some text follows the last colon.
        EXPECT_GT(output.logs()[0].size(), prefix.size()) << edit.name; // with the system's error
        EXPECT_EQ(output.notifications(), std::vector<std::string>{"PalvoRadio cannot write palvoradio.ini"});
        // set_setting raises both counters even when the save fails and the old settings stand;
        // the other edits leave them alone.
        const std::uint32_t raised = std::string(edit.name) == "set_setting" ? 1u : 0u;
        EXPECT_EQ(CHANGES.load() - changes, raised) << edit.name;
        EXPECT_EQ(STATIONS_GENERATION.load() - generation, raised) << edit.name;
    }
    // The refused rename left the running station, and so its clock, under its name.
    EXPECT_EQ(stations[0]->state.name, "Rock");
}

TEST_F(SettingsEdits, SuccessfulEditsSendTheirMessages) {
    write_bytes(file, "[Rock]\nfolder = D:\\Rock\n[Jazz]\nfolder = j\n");
    // The edits build on one file, so each finds what the ones before it wrote.
    for (const Edit& edit : all_edits()) {
        edit.run(file);
        EXPECT_EQ(message_names(sent()), edit.messages_after_success) << edit.name;
    }
}

TEST_F(SettingsEdits, AFileThatCannotBeReadIsNeverReplaced) {
    // E9 followed by a space is not valid UTF-8. Saving such a file as repaired text would lose
    // the user's byte for good.
    const std::string binary = "; caf\xE9 in Latin-1\n[Rock]\nfolder = D:\\Rock\n";
    for (const Edit& edit : all_edits()) {
        // Written anew each round, so an edit that did change the file cannot affect the check of
        // the next.
        write_bytes(file, binary);
        output.mark();
        edit.run(file);
        EXPECT_EQ(contents(), binary) << edit.name;
        // The temporary file is never left behind: the refusal ends with only the original in the
        // folder.
        EXPECT_FALSE(std::filesystem::exists(folder / "palvoradio.part")) << edit.name;
        EXPECT_EQ(message_names(sent()), edit.messages_after_failure) << edit.name;
        EXPECT_EQ(output.logs(), std::vector<std::string>{"palvoradio: cannot write " + path_to_utf8(file) +
                                                        ": the file is not valid UTF-8 text"});
        EXPECT_EQ(output.notifications(), std::vector<std::string>{"PalvoRadio cannot write palvoradio.ini"});
    }
    // A folder in the file's place cannot be read either.
    std::filesystem::remove(file);
    // Makes a folder with the name of the ini file and another inside it, which shows afterwards
    // that the content is still there.
    std::filesystem::create_directories(file / "in");
    output.mark();
    set_setting(file, "share", "no");
    EXPECT_TRUE(std::filesystem::is_directory(file / "in"));
    ASSERT_EQ(output.logs().size(), 1u);
    const std::string expected = "palvoradio: cannot write " + path_to_utf8(file) + ": the file cannot be read";
    // Only the start is compared, as more text may follow the reason.
    EXPECT_EQ(output.logs()[0].rfind(expected, 0), 0u) << output.logs()[0];
}
