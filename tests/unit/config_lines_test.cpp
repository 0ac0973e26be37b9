/*
 * Checks the editors that change a settings file as a list of text lines, leaving comments, blank
 * lines and unrelated keys where they are. Most tests are tables: run copies the lines of a case,
 * applies one edit and compares the whole list, so an unwanted change to another line fails too.
 * Much of the detail concerns the default station, My Radio, which owns the folder and logo lines
 * above the first header as well as any section with its name. The rest covers which lines belong
 * to a station and when two Windows paths count as the same.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config.h"
#include "config_test_support.h"

namespace {

using Lines = std::vector<std::string>;

struct EditCase {
    const char* what;
    Lines before;
    // A std::function, so that a case can hold a lambda with its own arguments or a plain function
    // such as ensure_default_station.
    std::function<void(Lines&)> edit;
    Lines after;
};

void run(const EditCase& c) {
    // The case is const and the editors work in place, so the edit is done on a copy.
    Lines lines = c.before;
    c.edit(lines);
    EXPECT_EQ(lines, c.after) << c.what;
}

} // namespace

// The mask has one entry per line, and header lines count as part of their section. Station names
// are compared without regard to case, so sections of one station may lie apart.
TEST(SectionLineMask, TopLinesBelongToTheDefaultStationOnly) {
    const Lines lines = {"volume = 1", "[Rock]", "folder = r", "[]", "[MY RADIO]", "folder = m", "[rock]"};
    using Mask = std::vector<bool>;
    EXPECT_EQ(section_line_mask(lines, "My Radio"), (Mask{true, false, false, false, true, true, false}));
    EXPECT_EQ(section_line_mask(lines, "ROCK"), (Mask{false, true, true, true, false, false, true}));
    // An unknown station gives a full-length mask of false, so callers can index it by line number
    // without a check.
    EXPECT_EQ(section_line_mask(lines, "Pop"), Mask(lines.size(), false));
    EXPECT_EQ(find_section_headers(lines, "rock"), (std::vector<std::size_t>{1, 6}));
}

// Appending puts a blank line before the new header unless the last line is blank already or there
// are no lines. Inserting uses the last section of the name and goes below its last folder line;
// in "[ROCK]", "x = 1" there is none, so the line lands directly under the header. Top lines of
// the default station go before the blank lines that precede the first header. Setting a key
// rewrites the last line that has it, even inside a station's section, because the parser lets the
// last accepted line win.
TEST(LineEditors, Examples) {
    // Renaming the default station needs a header for its top lines. From "share = no", "folder =
    // C:\A" and "[Rock]", the folder line moves below a new "[Pop]" while share, a global key,
    // stays above. Removing that station likewise takes its folder and logo lines but leaves
    // volume. A removed section loses its header and key lines, while a comment such as "; old"
    // stays. Setting a logo first drops all logo lines of the station, then writes one below the
    // last folder line, so no older logo remains.
    const EditCase cases[] = {
        {"append a station after a line", {"volume = 2"},
         [](Lines& l) { append_station_section(l, "Rock", "D:\\Rock"); },
         {"volume = 2", "", "[Rock]", "folder = D:\\Rock"}},
        {"append after a blank last line", {"volume = 2", " "},
         [](Lines& l) { append_station_section(l, "Rock", "D:\\Rock"); },
         {"volume = 2", " ", "[Rock]", "folder = D:\\Rock"}},
        {"append to no lines", {}, [](Lines& l) { append_station_section(l, "Rock", "D:\\Rock"); },
         {"[Rock]", "folder = D:\\Rock"}},

        {"insert after the last folder line", {"[Rock]", "folder = a", "; note", "[Jazz]"},
         [](Lines& l) { insert_line_in_section(l, "Rock", "folder = b"); },
         {"[Rock]", "folder = a", "folder = b", "; note", "[Jazz]"}},
        {"insert into a section that differs in case, the last one", {"[Rock]", "folder = a", "[Jazz]", "[ROCK]", "x = 1"},
         [](Lines& l) { insert_line_in_section(l, "rock", "folder = b"); },
         {"[Rock]", "folder = a", "[Jazz]", "[ROCK]", "folder = b", "x = 1"}},
        {"insert into the default station's top lines", {"volume = 2", "", "[Rock]"},
         [](Lines& l) { insert_line_in_section(l, "My Radio", "folder = m"); },
         {"volume = 2", "folder = m", "", "[Rock]"}},
        {"insert into the default station before a first header", {"[Rock]"},
         [](Lines& l) { insert_line_in_section(l, "my radio", "folder = m"); }, {"folder = m", "[Rock]"}},
        {"insert into the default station, no lines", {},
         [](Lines& l) { insert_line_in_section(l, "My Radio", "folder = m"); }, {"folder = m"}},
        {"insert into the default station after its header", {"folder = t", "", "[My Radio]", "; c"},
         [](Lines& l) { insert_line_in_section(l, "My Radio", "folder = m"); },
         {"folder = t", "", "[My Radio]", "folder = m", "; c"}},
        {"insert into a station without a section", {"[Rock]", "folder = a"},
         [](Lines& l) { insert_line_in_section(l, "Pop", "folder = p"); }, {"[Rock]", "folder = a"}},
        {"a commented folder is not a folder line", {"[Rock]", "# folder = a", "; logo = b"},
         [](Lines& l) { insert_line_in_section(l, "Rock", "folder = b"); },
         {"[Rock]", "folder = b", "# folder = a", "; logo = b"}},

        {"set a key where its last line stands", {"VOLUME = 1", "[Rock]", "volume = 4", "folder = a"},
         [](Lines& l) { set_top_level_key(l, "volume", "-3"); },
         {"VOLUME = 1", "[Rock]", "volume = -3", "folder = a"}},
        {"set a missing key at the top insertion point", {"[Rock]", "folder = a"},
         [](Lines& l) { set_top_level_key(l, "share", "no"); }, {"share = no", "[Rock]", "folder = a"}},
        {"set a missing key after the global part", {"; mine", "volume = 1", "", "", "[Rock]"},
         [](Lines& l) { set_top_level_key(l, "share", "no"); },
         {"; mine", "volume = 1", "share = no", "", "", "[Rock]"}},
        {"a comment is not the key line", {"# share = yes", "[Rock]"},
         [](Lines& l) { set_top_level_key(l, "share", "no"); }, {"# share = yes", "share = no", "[Rock]"}},
        {"set a key in no lines", {}, [](Lines& l) { set_top_level_key(l, "next", "F7"); }, {"next = F7"}},

        {"remove a section", {"[Rock]", "folder = a", "logo = b.png", "; old", "[Jazz]"},
         [](Lines& l) { remove_section_lines(l, "Rock"); }, {"; old", "[Jazz]"}},
        {"remove every section of the name", {"[rock]", "folder = a", "[Jazz]", "folder = j", "[ROCK]", "folder ="},
         [](Lines& l) { remove_section_lines(l, "Rock"); }, {"[Jazz]", "folder = j"}},
        {"remove the default station with its top lines",
         {"volume = 1", "folder = t", "logo = l.png", "[Rock]", "folder = r", "[my radio]", "folder = m"},
         [](Lines& l) { remove_section_lines(l, "My Radio"); }, {"volume = 1", "[Rock]", "folder = r"}},
        {"remove an unknown section", {"[Rock]", "folder = a"}, [](Lines& l) { remove_section_lines(l, "Pop"); },
         {"[Rock]", "folder = a"}},

        {"remove a folder as a Windows path",
         {"[Music]", "folder = d:\\Music", "folder = D:\\\\Music\\.", "folder = D:\\music", "folder = D:/Music/x"},
         [](Lines& l) { remove_folder_line(l, "Music", "D:/Music/"); }, {"[Music]", "folder = D:\\music", "folder = D:/Music/x"}},
        {"remove a folder only in its station", {"folder = a", "[Rock]", "folder = a", "[Jazz]", "folder = a"},
         [](Lines& l) { remove_folder_line(l, "Rock", "a"); }, {"folder = a", "[Rock]", "[Jazz]", "folder = a"}},
        {"remove a folder of the default station", {"folder = a", "[Rock]", "folder = a"},
         [](Lines& l) { remove_folder_line(l, "My Radio", "a"); }, {"[Rock]", "folder = a"}},

        {"set a logo replaces every logo line", {"[Rock]", "logo = a.png", "folder = r", "logo = b.png", "; c"},
         [](Lines& l) { set_logo_line(l, "Rock", std::filesystem::path("c.png")); },
         {"[Rock]", "folder = r", "logo = c.png", "; c"}},
        {"clear a logo", {"[Rock]", "logo = a.png", "[Jazz]", "logo = j.png"},
         [](Lines& l) { set_logo_line(l, "Rock", std::nullopt); }, {"[Rock]", "[Jazz]", "logo = j.png"}},
        {"a logo for a station without a section", {"[Rock]"},
         [](Lines& l) { set_logo_line(l, "Pop", std::filesystem::path("p.png")); }, {"[Rock]"}},

        {"rename the default station's top lines", {"share = no", "folder = C:\\A", "", "", "[Rock]"},
         [](Lines& l) { rename_section(l, "My Radio", "Pop"); },
         {"share = no", "", "[Pop]", "folder = C:\\A", "", "[Rock]"}},
        {"rename the default station's header only", {"[Rock]", "[My Radio]", "folder = x"},
         [](Lines& l) { rename_section(l, "my radio", "Pop"); }, {"[Rock]", "[Pop]", "folder = x"}},
        {"rename every header of the name", {"[rock]", "folder = a", "[Jazz]", "  [ROCK] ", "\uFEFF[Rock]"},
         [](Lines& l) { rename_section(l, "Rock", "Metal"); },
         {"[Metal]", "folder = a", "[Jazz]", "[Metal]", "[Metal]"}},
        {"rename the default station with top lines and a header",
         {"volume = 1", "logo = l.png", "[Rock]", "[my radio]", "folder = m"},
         [](Lines& l) { rename_section(l, "My Radio", "Pop"); },
         {"volume = 1", "", "[Pop]", "logo = l.png", "", "[Rock]", "[Pop]", "folder = m"}},
        {"rename the default station without any line", {"volume = 1", "", "[Rock]"},
         [](Lines& l) { rename_section(l, "My Radio", "Pop"); }, {"volume = 1", "", "[Pop]", "", "[Rock]"}},
        {"rename the default station in no lines", {}, [](Lines& l) { rename_section(l, "My Radio", "Pop"); },
         {"[Pop]"}},
        {"rename the default station, only top lines", {"folder = a"},
         [](Lines& l) { rename_section(l, "My Radio", "Pop"); }, {"[Pop]", "folder = a"}},
        {"rename an unknown station", {"[Rock]"}, [](Lines& l) { rename_section(l, "Pop", "Jazz"); }, {"[Rock]"}},
    };
    // Inserting into, removing or renaming a station that has no section leaves the lines
    // unchanged, as does setting its logo. The default station is the exception: it exists without
    // any line, so renaming it in an empty list still gives "[Pop]". Removing a folder compares
    // Windows paths, not text: "D:/Music/" removes "d:\Music" but not "D:\music".
    for (const EditCase& c : cases) run(c);
}

// The folder line is added only when no station has an accepted folder, the same condition under
// which load_settings falls back. One folder in Jazz is enough to leave the lines alone, even
// though Rock has none.
TEST(LineEditors, EnsureDefaultStation) {
    TempFolder folder;
    const std::string profile = path_to_utf8(folder.path());
    const UserProfile set(profile);
    // Built through the path type so that the separator before Music matches the platform.
    const std::string music_line = "folder = " + path_to_utf8(path_from_utf8(profile) / "Music");
    // Without a header of its own the default station gets the line at the top, after global keys
    // such as volume and before the blank line. With a "[my radio]" header the line goes into that
    // section, below its logo.
    const EditCase cases[] = {
        {"only a station without folders", {"volume = 1", "", "[Rock]"}, ensure_default_station,
         {"volume = 1", music_line, "", "[Rock]"}},
        {"no lines", {}, ensure_default_station, {music_line}},
        {"the default station's header without folders", {"[Rock]", "[my radio]", "logo = l.png"},
         ensure_default_station, {"[Rock]", "[my radio]", "logo = l.png", music_line}},
        {"a refused folder line is no folder", {"[Rock]", "folder ="}, ensure_default_station,
         {music_line, "[Rock]", "folder ="}},
        {"a station with a folder", {"[Rock]", "[Jazz]", "folder = j"}, ensure_default_station,
         {"[Rock]", "[Jazz]", "folder = j"}},
    };
    for (const EditCase& c : cases) run(c);

    // From here on there is no profile, although the earlier object still exists. Locals are
    // destroyed in reverse order, so this one ends first.
    const UserProfile unset(std::nullopt);
    Lines lines = {"[Rock]"};
    ensure_default_station(lines);
    // Without a profile the folder is an empty path, so the added line has nothing after the
    // equals sign.
    EXPECT_EQ(lines, (Lines{"folder = ", "[Rock]"}));
    // The parser refuses that line, and its warning shows the trimmed text, without the space at
    // the end.
    EXPECT_EQ(parse_config_lines(lines).second, std::vector<std::string>{"ignored \"folder =\""});
}

// The comparison works on the text alone and asks nothing of the disk. Both kinds of slash
// separate components, and repeated or closing separators do not count. Case is ignored in the
// drive letter only.
TEST(SameWindowsPath, ComponentByComponent) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // "C:\\Music\.\" splits into C:, Music and a dot that is dropped, so it equals "C:\Music". A
    // leading dot is kept, so ".\a" differs from "a". Two dots are not resolved: "C:\a\..\b" is
    // not "C:\b". "C:a" has no separator after the drive and so differs from "C:\a".
    const Case cases[] = {
        {"c:\\Music", "C:\\Music", true},  {"C:/Music/", "C:\\Music", true}, {"C:\\\\Music\\.\\", "C:\\Music", true},
        {"D:\\music", "D:\\Music", false}, {"C:\\a\\..\\b", "C:\\b", false},  {"C:\\a\\.\\b", "C:\\a\\b", true},
        {".\\a", "a", false},              {"./a", ".\\a", true},             {"\\a", "a", false},
        {"C:a", "C:\\a", false},           {"C:", "c:", true},                {"Music", "Music/", true},
        {"\u00C9t\u00E9", "\u00E9t\u00E9", false},
    };
    // Prints both paths, since the table rows have no description.
    for (const Case& c : cases) EXPECT_EQ(same_windows_path(c.a, c.b), c.same) << c.a << " | " << c.b;
}
