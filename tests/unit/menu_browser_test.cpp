/*
 * Tests the folder browser of the menu on real temporary folders and a simulated set of drives.
 * Some tests fill a FolderBrowser directly through listed or list_folder to check which lines
 * appear and in what order; others put a browser on the screen with browse or open_browser and
 * send keys with frame to move, enter, go up or use a line. The lines helper turns entries into
 * short strings, so content, order and cursor can be compared as text. state.last_browsed links
 * one opening to the next: it decides where the browser opens, and using a choice can change it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "menu_actions.h"
#include "menu_browser.h"
#include "menu_format.h"
#include "menu_test_support.h"

using namespace menu_test;

namespace {

class MenuBrowser : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        if (IsSkipped()) return;
        // The simulated desktop outlives a test, so the current one is kept here and TearDown puts
        // it back.
        desktop = platform::simulated_desktop();
        platform::SimulatedDesktop drives = desktop;
        drives.drives = 0b1101; // A:, C:, D:
        platform::set_simulated_desktop(drives);
        write_ini("[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n");
        open_menu();
    }
    void TearDown() override {
        platform::set_simulated_desktop(desktop);
        MenuTest::TearDown();
    }

    std::filesystem::path make_folder(const std::string& relative) const {
        const std::filesystem::path path = folder / relative;
        // Creates missing parents too and accepts a folder that exists, so tests can build
        // overlapping trees in any order.
        std::filesystem::create_directories(path);
        return path;
    }
    void make_file(const std::string& relative) const { write_bytes(folder / relative, "x"); }

    // The lines as "U" (the use line), "F name" and "I name".
    static std::vector<std::string> lines(const FolderBrowser& browser) {
        // The result has one string per entry in the same order, so an index into it is also a
        // value for browser.cursor. line_of relies on this.
        std::vector<std::string> out;
        for (const BrowserEntry& entry : browser.entries) {
            if (entry.kind == BrowserEntryKind::UseThis) out.push_back("U");
            else out.push_back((entry.kind == BrowserEntryKind::Folder ? "F " : "I ") + format_path_name(entry.path));
        }
        return out;
    }
    FolderBrowser listed(const std::filesystem::path& shown, bool logo_mode,
                         const std::optional<std::filesystem::path>& select = std::nullopt) {
        // Starts from a new browser, so no line or cursor of an earlier listing can slip into the
        // result.
        FolderBrowser browser;
        browser.logo_mode = logo_mode;
        list_folder(browser, shown, select);
        return browser;
    }
    static std::vector<std::string> drive_lines(bool logo_mode) {
        std::vector<std::string> out;
        // The drive list is no folder that could be used, so folder mode has no use line there. In
        // logo mode that line stands for the built-in logo and stays.
        if (logo_mode) out.push_back("U");
        for (const auto& root : list_drive_roots(platform::drive_mask())) out.push_back("F " + format_path_name(root));
        return out;
    }
    // Works only while a browse screen is open, since it dereferences the screen's browser.
    FolderBrowser& browser() { return *state.screen.browser(); }
    std::size_t line_of(const std::string& text) {
        const auto all = lines(browser());
        const auto found = std::find(all.begin(), all.end(), text);
        // A fatal assertion cannot be used in a function that returns a value. A text that is not
        // listed fails the test here and yields the number of lines.
        EXPECT_NE(found, all.end()) << text;
        return static_cast<std::size_t>(found - all.begin());
    }
    // The browse screen on `shown`, the cursor on the line.
    void browse(MenuScreen screen, const std::filesystem::path& shown, const std::string& line = "U") {
        // Must be set before open_browser, which reads it to decide which folder to show.
        state.last_browsed = shown;
        // Read before the screen is moved into open_browser below.
        const bool logo = screen.is<MenuScreen::BrowseLogo>();
        open_browser(state, logo, std::move(screen));
        browser().cursor = line_of(line);
    }

    platform::SimulatedDesktop desktop;
};

} // namespace

TEST_F(MenuBrowser, ListsFoldersThenImagesSortedByLowerCasedNameBehindTheUseLine) {
    const std::filesystem::path shown = make_folder("shown");
    // x.png is a folder in spite of its name and must be listed as one. Names starting with a dot
    // or a dollar sign are left out.
    for (const char* name : {"b", "A", "c", "x.png", ".hidden", "$RECYCLE", "Pics"}) make_folder("shown/" + std::string(name));
    // The extension decides, in any letter case: b.PNG and e.Bmp count as images, c.gif, g.jpg.txt
    // and the bare name png do not. The rule on a leading dot or dollar sign holds for files too.
    for (const char* name : {"b.PNG", "a.jpeg", "c.gif", "d.JPG", "e.Bmp", "f.ico", "g.jpg.txt", "png", ".h.png",
                             "$i.png", "Z.png"})
        make_file("shown/" + std::string(name));
    // Links where the system can make them (not under wine): a link to a
    // folder is a folder line, a link to nothing is no folder.
    std::error_code no_links;
    // The overload with an error code does not throw. The first failure stops further links from
    // being made, and without_links then takes the link lines out of the expected list.
    std::filesystem::create_directory_symlink(shown / "c", shown / "link", no_links);
    if (!no_links) std::filesystem::create_symlink(shown / "a.jpeg", shown / "k.jpg", no_links);
    // A link to nothing is still listed by its name and extension, so logo mode shows it as an
    // image.
    if (!no_links) std::filesystem::create_symlink(shown / "missing", shown / "broken.png", no_links);
    const auto without_links = [&](std::vector<std::string> expected) {
        if (no_links) std::erase_if(expected, [](const std::string& l) { return l == "F link" || l == "I k.jpg" || l == "I broken.png"; });
        return expected;
    };

    // Sorting by raw bytes would put Pics before b; comparing lower-cased names puts it after
    // link.
    EXPECT_EQ(lines(listed(shown, false)),
              without_links({"U", "F A", "F b", "F c", "F link", "F Pics", "F x.png"}));
    EXPECT_EQ(lines(listed(shown, true)),
              without_links({"U", "F A", "F b", "F c", "F link", "F Pics", "F x.png", "I a.jpeg", "I b.PNG",
                             "I broken.png", "I d.JPG", "I e.Bmp", "I f.ico", "I k.jpg", "I Z.png"}));
}

TEST_F(MenuBrowser, LogoAndFolderModeOfTheSameFolder) {
    const std::filesystem::path shown = make_folder("shown");
    make_folder("shown/Pics");
    for (const char* name : {"b.PNG", "a.jpeg", "c.gif", "d.JPG"}) make_file("shown/" + std::string(name));
    // Empties the queue of messages sent so far, so that the checks below see just those of the
    // listings here.
    sent();
    EXPECT_EQ(lines(listed(shown, true)), (std::vector<std::string>{"U", "F Pics", "I a.jpeg", "I b.PNG", "I d.JPG"}));
    EXPECT_TRUE(sent().empty()); // no count in logo mode
    EXPECT_EQ(lines(listed(shown, false)), (std::vector<std::string>{"U", "F Pics"}));
    FolderBrowser again = listed(shown, false);
    const auto messages = sent();
    // One message comes from the folder listing inside the comparison above and one from the
    // listing kept in again.
    ASSERT_EQ(message_names(messages), (std::vector<std::string>{"CountFolder", "CountFolder"}));
    EXPECT_EQ(std::get<worker_message::CountFolder>(messages[1]).folder, shown);
    // The drive list asks for no count.
    list_folder(again, std::nullopt, std::nullopt);
    EXPECT_TRUE(sent().empty());
}

TEST_F(MenuBrowser, DriveRootsAndTheDriveList) {
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> roots;
    };
    // Bit 0 stands for A and bit 25 for Z, so 0b101 gives A and C, while 0xFC000000 sets just bits
    // 26 to 31 and gives none.
    const std::vector<Case> cases = {
        {0, {}},
        {0b101, {"A:\\", "C:\\"}},
        {1u << 25, {"Z:\\"}},
        {0xFC000000u, {}}, // bits above Z
        {0xFFFFFFFFu, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> roots;
        for (const auto& root : list_drive_roots(c.mask)) roots.push_back(path_to_utf8(root));
        // With all 32 bits set only the count is checked: 26 letters, the six bits above Z adding
        // nothing.
        if (c.mask == 0xFFFFFFFFu) {
            EXPECT_EQ(roots.size(), 26u);
            continue;
        }
        EXPECT_EQ(roots, c.roots) << c.mask;
    }
    // An empty path is still a folder to show, and it cannot be read. It differs from
    // std::nullopt, which asks for the drive list.
    EXPECT_EQ(lines(listed({}, false)), std::vector<std::string>{"U"}); // a folder that is no folder
    FolderBrowser drives;
    list_folder(drives, std::nullopt, std::nullopt);
    EXPECT_EQ(lines(drives), drive_lines(false));
    // The same browser is listed again in the other mode, so this also checks that the old lines
    // are replaced rather than added to.
    drives.logo_mode = true;
    // With drives A, C and D the lines are U, A, C, D, so selecting C puts the cursor on index 2.
    list_folder(drives, std::nullopt, path_from_utf8("C:\\"));
    EXPECT_EQ(lines(drives), drive_lines(true));
    ASSERT_LT(drives.cursor, drives.entries.size());
    EXPECT_EQ(format_path_name(drives.entries[drives.cursor].path), "C:\\");
}

TEST_F(MenuBrowser, WhereItOpens) {
    const std::filesystem::path last = make_folder("last");
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> last_browsed;
        std::optional<std::string> profile;
        std::optional<std::filesystem::path> shown; // none: the drive list
    };
    // A last browsed folder wins over the profile's Music folder, and the drive list is what
    // remains. A stale last browsed folder leads straight to the drive list, even though this
    // profile has a Music folder.
    const std::vector<Case> cases = {
        {"the last browsed folder", last, path_to_utf8(folder.path() / "Ann"), last},
        {"the Music folder", std::nullopt, path_to_utf8(folder.path() / "Ann"), music},
        {"a stale last browsed folder", folder / "gone", path_to_utf8(folder.path() / "Ann"), std::nullopt},
        {"no USERPROFILE", std::nullopt, std::nullopt, std::nullopt},
        {"no Music folder", std::nullopt, path_to_utf8(folder.path()), std::nullopt},
    };
    for (const Case& c : cases) {
        // A named object keeps the profile in place for the whole iteration, including the
        // open_browser call.
        const UserProfile profile(c.profile);
        state.last_browsed = c.last_browsed;
        open_browser(state, false, MenuScreen::BrowseAddFolder{"Rock", {}});
        ASSERT_TRUE(state.screen.is<MenuScreen::BrowseAddFolder>()) << c.what;
        EXPECT_EQ(*state.screen.station_name(), "Rock");
        EXPECT_EQ(browser().folder, c.shown) << c.what;
        EXPECT_FALSE(browser().logo_mode);
        EXPECT_EQ(browser().cursor, 0u);
    }
}

TEST_F(MenuBrowser, KeysMoveTheCursorEnterFoldersAndGoUpOntoTheFolderLeft) {
    make_folder("Ann/Music/Rock/Live");
    make_folder("Ann/Music/Jazz");
    make_file("Ann/Music/cover.png");
    // With no last browsed folder the browser opens on the profile's Music folder, where the steps
    // below begin.
    state.last_browsed.reset();
    state.left_selection = entry_index("Rock");
    // The rows belong to the selected entry, so they are rebuilt before row_index looks for Logo
    // among them.
    build_rows(state);
    state.focus_right = true;
    state.right_selection = row_index("Logo");
    frame({VK_ENTER});
    ASSERT_TRUE(state.screen.is<MenuScreen::BrowseLogo>());
    EXPECT_EQ(lines(browser()), (std::vector<std::string>{"U", "F Jazz", "F Rock", "I cover.png"}));

    struct Step {
        std::uint32_t key;
        std::string shown; // relative to the temporary folder; "" for the drive list
        std::string cursor_line;
    };
    // The steps build on one another. Left from Live lands on F Live in Rock, and Esc, which goes
    // up just like Left, then lands on F Rock in Music. Up on the first line and Down on the last
    // keep the cursor where it is.
    const std::vector<Step> steps = {
        {VK_UP, "Ann/Music", "U"},
        {VK_DOWN, "Ann/Music", "F Jazz"},
        {VK_DOWN, "Ann/Music", "F Rock"},
        {VK_RIGHT, "Ann/Music/Rock", "U"},
        {VK_DOWN, "Ann/Music/Rock", "F Live"},
        {VK_ENTER, "Ann/Music/Rock/Live", "U"},
        {VK_DOWN, "Ann/Music/Rock/Live", "U"}, // one line only
        {VK_LEFT, "Ann/Music/Rock", "F Live"},
        {VK_ESC, "Ann/Music", "F Rock"},
        {VK_DOWN, "Ann/Music", "I cover.png"},
        {VK_DOWN, "Ann/Music", "I cover.png"},
        {VK_RIGHT, "Ann/Music", "I cover.png"}, // Right on an image does nothing
        {VK_UP, "Ann/Music", "F Rock"},
    };
    for (const Step& step : steps) {
        // The clock moves before each key; otherwise an untouched cursor_moved_at would equal the
        // current time and look renewed.
        advance(10);
        frame({step.key});
        ASSERT_TRUE(state.screen.is<MenuScreen::BrowseLogo>()) << step.key;
        const std::filesystem::path expected = folder / step.shown;
        ASSERT_TRUE(browser().folder.has_value());
        EXPECT_TRUE(same_folder(*browser().folder, expected)) << path_to_utf8(*browser().folder);
        EXPECT_EQ(lines(browser())[browser().cursor], step.cursor_line) << step.key << " " << step.shown;
        const bool nothing_happens = step.key == VK_RIGHT && step.cursor_line[0] == 'I';
        // The time is renewed even when Up or Down cannot move the cursor any further. Just Right
        // on an image leaves it alone.
        EXPECT_EQ(browser().cursor_moved_at == now_ns.load(), !nothing_happens) << step.key;
    }
}

TEST_F(MenuBrowser, UpFromARootShowsTheDrivesAndLeftAgainLeavesWithoutUsingAnything) {
    const std::string before = ini();
    const std::vector<std::filesystem::path> roots = list_drive_roots(platform::drive_mask());
    ASSERT_GE(roots.size(), 2u);
    // A drive that is not there or not ready shows only the use line.
    std::uint32_t missing = 1;
    while (platform::drive_mask() & (1u << missing)) ++missing;
    state.screen = MenuScreen::BrowseAddFolder{"Rock", {}};
    list_folder(browser(), list_drive_roots(1u << missing)[0], std::nullopt);
    EXPECT_EQ(lines(browser()), std::vector<std::string>{"U"});
    // Up from the second drive's root: the drive list, the cursor on that drive.
    list_folder(browser(), roots[1], std::nullopt);
    frame({VK_LEFT});
    EXPECT_FALSE(browser().folder.has_value());
    EXPECT_EQ(lines(browser()), drive_lines(false));
    EXPECT_EQ(browser().entries[browser().cursor].path, roots[1]);
    frame({VK_ENTER});
    EXPECT_TRUE(same_folder(*browser().folder, roots[1]));
    // Esc goes from the root back to the drive list, and Left from there has nowhere higher to go,
    // so it closes the browser but not the menu.
    frame({VK_ESC});
    frame({VK_LEFT});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_TRUE(state.open);
    EXPECT_EQ(ini(), before);
    EXPECT_FALSE(state.last_browsed.has_value());
}

TEST_F(MenuBrowser, UsingALineStoresItAndReturnsToTheList) {
    const std::filesystem::path rock = make_folder("Music/Rock");
    const std::filesystem::path pics = make_folder("Pics");
    make_file("Pics/logo.png");
    const std::string base = "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n";
    struct Case {
        const char* what;
        MenuScreen screen;
        std::filesystem::path shown;
        std::string line;
        std::string ini_after;
        std::string status;
        std::optional<std::filesystem::path> last_browsed; // none: as before
    };
    std::vector<Case> cases;
    // The new folder line goes after the station's last folder line, before the blank line.
    // last_browsed becomes the parent of the chosen path: Music for Music/Rock, and Pics for
    // Pics/logo.png.
    cases.push_back({"a folder for a station", MenuScreen::BrowseAddFolder{"Rock", {}}, rock, "U",
                     "[Rock]\nfolder = /r\nfolder = " + path_to_utf8(rock) + "\n\n[Jazz]\nfolder = /j\n", "",
                     folder / "Music"});
    cases.push_back({"an image", MenuScreen::BrowseLogo{"Jazz", {}}, pics, "I logo.png",
                     "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\nlogo = " + path_to_utf8(pics / "logo.png") + "\n", "",
                     pics});
    cases.push_back({"a new station", MenuScreen::BrowseNewStation{"Pop", {}}, rock, "U",
                     base + "\n[Pop]\nfolder = " + path_to_utf8(rock) + "\n", "Pop joins the radio once its songs are read",
                     folder / "Music"});
    // Not const, because the screen is moved out of the case into browse.
    for (Case& c : cases) {
        write_ini(base);
        state.status.reset();
        // Set to the first entry with the right column focused, so the checks after the loop can
        // tell that adding a station changed both.
        state.left_selection = 0;
        state.focus_right = true;
        const std::optional<std::filesystem::path> was = c.last_browsed ? std::nullopt : std::optional(c.shown);
        // Sets last_browsed to the shown folder, so finding Music there after Rock was used proves
        // that Enter stored the parent.
        browse(std::move(c.screen), c.shown, c.line);
        frame({VK_ENTER});
        EXPECT_TRUE(state.screen.is<MenuScreen::List>()) << c.what;
        EXPECT_EQ(ini(), c.ini_after) << c.what;
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_EQ(state.last_browsed, c.last_browsed ? c.last_browsed : was) << c.what;
    }
    // After a new station the last configured station is selected, the left column focused.
    EXPECT_EQ(state.left_selection, 2u);
    EXPECT_EQ(state.entries[2].name, "Pop");
    EXPECT_EQ(state.entries[2].status, "Reading the songs");
    EXPECT_FALSE(state.focus_right);
}

TEST_F(MenuBrowser, AFolderTheStationHasIsNotAddedAgain) {
    const std::filesystem::path rock = make_folder("Music/Rock");
    // Written with a trailing separator, so only a comparison by components finds it.
    const std::string text = "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\nfolder = " + path_to_utf8(rock / "") + "\n";
    write_ini(text);
    browse(MenuScreen::BrowseAddFolder{"Jazz", {}}, rock);
    frame({VK_ENTER});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_EQ(status(), "This folder is already in the station");
    // A refused folder leaves the file as it was, down to the trailing separator.
    EXPECT_EQ(ini(), text);
    // Another station's folder may be added.
    browse(MenuScreen::BrowseAddFolder{"Rock", {}}, rock);
    frame({VK_ENTER});
    // The check for duplicates looks at one station only. Jazz keeps its own line exactly as
    // written.
    EXPECT_EQ(ini(), "[Rock]\nfolder = /r\nfolder = " + path_to_utf8(rock) + "\n\n[Jazz]\nfolder = /j\nfolder = " +
                         path_to_utf8(rock / "") + "\n");
}

TEST_F(MenuBrowser, TheBuiltInLogoClearsTheLogoAndKeepsWhereTheBrowserOpens) {
    const std::filesystem::path pics = make_folder("Pics");
    write_ini("[Rock]\nfolder = /r\nlogo = /p/x.png\n\n[Jazz]\nfolder = /j\n");
    browse(MenuScreen::BrowseLogo{"Rock", {}}, pics, "U");
    // Changed after opening to a path unrelated to pics, so a value stored by Enter would show up
    // in the check below.
    state.last_browsed = folder / "elsewhere";
    frame({VK_ENTER});
    EXPECT_TRUE(state.screen.is<MenuScreen::List>());
    EXPECT_EQ(ini(), "[Rock]\nfolder = /r\n\n[Jazz]\nfolder = /j\n");
    EXPECT_EQ(state.last_browsed, folder / "elsewhere");
    // A drive root has no parent: choosing it leaves last_browsed too.
    use_browser_choice(state, MenuScreen::BrowseAddFolder{"Jazz", {}}, path_from_utf8("C:\\"));
    EXPECT_EQ(state.last_browsed, folder / "elsewhere");
}

TEST_F(MenuBrowser, AFolderThatVanishesWhileShown) {
    const std::filesystem::path gone = make_folder("Music/Gone/Sub");
    browse(MenuScreen::BrowseAddFolder{"Rock", {}}, folder / "Music/Gone", "F Sub");
    // Removed after the listing, so F Sub is still on the screen and Enter acts on a line that is
    // out of date.
    std::filesystem::remove_all(folder / "Music/Gone");
    frame({VK_ENTER}); // into the vanished subfolder
    EXPECT_EQ(lines(browser()), std::vector<std::string>{"U"});
    frame({VK_LEFT}); // up into the vanished folder, which no longer lists Sub
    EXPECT_EQ(lines(browser()), std::vector<std::string>{"U"});
    // When the folder just left is not among the new lines, the cursor falls back to the first
    // one.
    EXPECT_EQ(browser().cursor, 0u);
    frame({VK_LEFT});
    // Going up works on the path alone, so it gets out of folders that no longer exist.
    EXPECT_TRUE(same_folder(*browser().folder, folder / "Music"));
    EXPECT_EQ(lines(browser()), std::vector<std::string>{"U"});
}

TEST_F(MenuBrowser, NamesBeyondAsciiAreSortedByCodePointsOfTheirLowerCase) {
    const std::filesystem::path shown = make_folder("shown");
    // É lower-cases to U+00E9, after z; U+2E80 and U+4E00 beyond; a combining
    // accent after a sorts before b; Σ lower-cases to σ.
    for (const char* name : {"\xC3\x89mile", "eve", "Zed", "\xE2\xBA\x80", "\xE4\xB8\x80", "a\xCC\x81" "b", "ab",
                             "\xCE\xA3igma", "\xF0\x9F\x8E\xB5"})
        make_folder("shown/" + std::string(name));
    // ab comes before the accented name because at the second code point b is U+0062 and the
    // accent U+0301. The others follow as é U+00E9, σ U+03C3, U+2E80, U+4E00 and U+1F3B5.
    EXPECT_EQ(lines(listed(shown, false)),
              (std::vector<std::string>{"U", "F ab", "F a\xCC\x81" "b", "F eve", "F Zed", "F \xC3\x89mile",
                                        "F \xCE\xA3igma", "F \xE2\xBA\x80", "F \xE4\xB8\x80", "F \xF0\x9F\x8E\xB5"}));
}

TEST_F(MenuBrowser, NamesWithInvalidBytesShowReplacedAndStillOpen) {
    if constexpr (sizeof(std::filesystem::path::value_type) != 1)
        GTEST_SKIP() << "the system's names are UTF-16 here";
    const std::filesystem::path shown = make_folder("shown");
    // The byte FF never occurs in UTF-8. It is shown as U+FFFD, written EF BF BD in the expected
    // line.
    const std::filesystem::path odd = shown / std::filesystem::path(std::string("bad\xFF" "name"));
    std::filesystem::create_directories(odd / "inner");
    browse(MenuScreen::BrowseAddFolder{"Rock", {}}, shown, "F bad\xEF\xBF\xBDname");
    frame({VK_ENTER});
    // The entry keeps the real path with its odd byte. Opening a path made from the shown text
    // would lead nowhere.
    EXPECT_EQ(*browser().folder, odd);
    EXPECT_EQ(lines(browser()), (std::vector<std::string>{"U", "F inner"}));
    frame({VK_LEFT});
    EXPECT_EQ(lines(browser())[browser().cursor], "F bad\xEF\xBF\xBDname");
}

TEST_F(MenuBrowser, AFolderOfTwentyThousandEntries) {
    // Wine makes each new file of a large folder slowly (it compares the name
    // with every other one), so the Windows build under it makes fewer; the
    // listing itself is as quick there (the benchmark times 20,000 natively).
    constexpr bool utf16_names = sizeof(std::filesystem::path::value_type) != 1;
    constexpr int count = utf16_names ? 3000 : 20000;
    const std::filesystem::path shown = make_folder("big");
    for (int i = 0; i < count; ++i) {
        const std::string name = std::to_string(i);
        // Every tenth name is a folder: of 20000 entries 2000 are folders and 18000 images, and
        // the use line makes 20001 lines.
        if (i % 10 == 0) std::filesystem::create_directory(shown / name);
        else std::ofstream(shown / (name + ".png")).put('x');
    }
    const FolderBrowser browser = listed(shown, true);
    ASSERT_EQ(browser.entries.size(), count + 1u);
    const std::vector<std::string> all = lines(browser);
    const std::size_t folders = count / 10;
    EXPECT_EQ(all[1], "F 0");
    // Names sort as text and not as numbers, so 9990 comes after 19990, and with 3000 entries 990
    // comes after 2990.
    EXPECT_EQ(all[folders], "F " + std::to_string(count == 20000 ? 9990 : 990));
    // A dot sorts before the digits, so 1.png precedes 11.png and the other names starting with 1.
    EXPECT_EQ(all[folders + 1], "I 1.png");
    EXPECT_EQ(all[count], "I " + std::to_string(count == 20000 ? 9999 : 999) + ".png");
    EXPECT_TRUE(std::is_sorted(all.begin() + 1, all.begin() + static_cast<std::ptrdiff_t>(folders) + 1));
    // Folder mode keeps only the folders.
    EXPECT_EQ(listed(shown, false).entries.size(), folders + 1);
}

TEST(MenuPaths, NamesAndParents) {
    // make_preferred gives the root the system's own separator, so the same checks hold on both
    // kinds of system.
    const std::filesystem::path root = std::filesystem::path("/").make_preferred();
    const std::filesystem::path music = root / "m" / "Music";
    EXPECT_EQ(format_path_name(music), "Music");
    // A trailing separator adds an empty last component, which must not be taken for the name, nor
    // count as a level when asking for the parent.
    EXPECT_EQ(format_path_name(music / ""), "Music");
    EXPECT_EQ(format_path_name(root), path_to_utf8(root));
    EXPECT_EQ(parent_folder(music), root / "m");
    EXPECT_EQ(parent_folder(music / ""), root / "m");
    EXPECT_EQ(parent_folder(root), std::nullopt);
    EXPECT_EQ(parent_folder({}), std::nullopt);
    // A name without any folder before it has no parent, just like a root or an empty path.
    EXPECT_EQ(parent_folder("name"), std::nullopt);
}
