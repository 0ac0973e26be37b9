/*
 * Checks how settings text becomes a Settings value, from single characters up to whole files. The
 * first tests cover the text helpers: comparing names without case, trimming and UTF-8 validation.
 * Next come the two line readers, one for headers and one for key and value pairs, and then
 * parse_config_lines, which returns the settings together with one warning for each refused line.
 * A refused line does not stop the parse and leaves the earlier value in place, so many cases set
 * a known value first. The last test covers the function that finds a station or adds it in the
 * right position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config.h"
#include "config_test_support.h"
#include "config_text.h"

namespace {

using Lines = std::vector<std::string>;

// Two names and whether they must count as the same station name.
struct NameCase {
    const char* a;
    const char* b;
    bool equal;
};

} // namespace

// The results match lower-casing both names in full and comparing the outcome. One code point may
// become two, as U+0130 does, so names of different length can be equal and a length check up
// front would be wrong.
TEST(EqIgnoreCase, FullLowerCaseMappingNotFolding) {
    const NameCase cases[] = {
        {"Rock", "rOCK", true},
        {"My Radio", "MY RADIO", true},
        {"Rock", "Rock ", false},
        {"Stra\u00DFe", "STRASSE", false}, // lower-casing keeps the sharp s
        {"\u00DF", "ss", false},
        {"\u1E9E", "\u00DF", true},           // capital sharp s lower-cases to the small one
        {"\u017F", "s", false},               // long s: case folding would make it "s", lower-casing does not
        {"\u212A", "k", true},                // Kelvin sign
        {"\u0130", "i\u0307", true},          // dotted capital I: two code points
        {"\u0130", "i", false},
        {"\u041C\u041E\u042F", "\u043C\u043E\u044F", true},
        {"\u01C4", "\u01C6", true}, {"\u01C5", "\u01C6", true}, // DZ with caron, title case too
        {"\U00010400", "\U00010428", true},   // Deseret, four bytes
        {"\u00C9T\u00C9", "\u00E9t\u00E9", true},
        // Final sigma: a capital sigma at the end of a word lower-cases to the final form.
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", true},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3", false},
        {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2", true},
        {"\u03A3", "\u03C3", true},           // no letter before it: not a word end
        {"\u039F\u03A3 \u039F", "\u03BF\u03C2 \u03BF", true},
        {"\u0391'\u03A3", "\u03B1'\u03C2", true},  // the apostrophe is skipped before it
        {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1", true}, // and after it: a letter follows
        {"\u03BF\u03C2", "\u039F\u03A3", true},
        {"\u0345\u03A3", "\u0345\u03C3", true}, // U+0345 is cased and case-ignorable: skipped
        // Bytes that are not UTF-8 are compared as they are.
        {"A\xFF", "a\xFF", true},
        {"\xFF", "\xFE", false},
        {"", "", true},
    };
    // Prints both names, because a failing row could not be told from the result alone.
    for (const NameCase& c : cases) EXPECT_EQ(eq_ignore_case(c.a, c.b), c.equal) << c.a << " | " << c.b;
}

TEST(SettingsText, TrimsUnicodeWhiteSpaceOnly) {
    // Several of these white space characters take two or three bytes in UTF-8, so trimming has to
    // step over whole characters at both ends.
    EXPECT_EQ(trim("\t\n\v\f\r x \u0085\u00A0\u1680"), "x");
    // White space inside the text stays; only the ends are trimmed.
    EXPECT_EQ(trim("\u2000\u200A\u2028\u2029\u202F\u205F\u3000x y\u3000"), "x y");
    EXPECT_EQ(trim("\u200Bx\uFEFF"), "\u200Bx\uFEFF"); // zero width space and the byte order mark are not white space
    EXPECT_EQ(trim(" \xA0x"), "\xA0x");               // a stray continuation byte is not NBSP
    // C2 is the first byte of a two-byte character. With no second byte it is not white space, and
    // trimming must not look beyond the end of the text for one.
    EXPECT_EQ(trim(" \xC2"), "\xC2");
    EXPECT_EQ(trim("   "), "");
    // Byte order marks are taken off first, however many there are, and white space after that.
    // The reverse order would also strip a mark that follows a space, which the next check
    // forbids.
    EXPECT_EQ(trimmed_line("\uFEFF\uFEFF  [a] "), "[a]");
    EXPECT_EQ(trimmed_line(" \uFEFF[a]"), "\uFEFF[a]"); // only at the very start
}

TEST(SettingsText, ValidUtf8) {
    EXPECT_TRUE(is_valid_utf8("plain \u00E9\u20AC\U0001F3B5"));
    EXPECT_TRUE(is_valid_utf8("\xEF\xBB\xBF[a]"));
    // In order: a byte that UTF-8 does not use, two encodings longer than needed, a surrogate, a
    // value above U+10FFFF, a character cut short and a continuation byte with no start. None
    // contains a zero byte, so plain C strings are enough.
    for (const char* bad : {"\xFF", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
                            "a\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(SettingsLines, HeaderAndKeyRecognition) {
    // White space inside the brackets is trimmed as well, so "[ Rock ]" and "[Rock]" name one
    // station.
    EXPECT_EQ(parse_section_header("[ Rock ]"), "Rock");
    // After white space the mark is ordinary text, so the line does not begin with a bracket.
    EXPECT_EQ(parse_section_header("  \uFEFF[Rock]"), std::nullopt);
    EXPECT_EQ(parse_section_header("\uFEFF\uFEFF\t[Rock]\u3000"), "Rock");
    // Only the outer pair of brackets is removed; the inner pair belongs to the name.
    EXPECT_EQ(parse_section_header("[[a]]"), "[a]");
    EXPECT_EQ(parse_section_header("[a=b]"), "a=b");
    EXPECT_EQ(parse_section_header("[]"), std::nullopt);
    // Trimming the no-break space leaves an empty name, which is refused just like "[]".
    EXPECT_EQ(parse_section_header("[ \u00A0]"), std::nullopt);
    // The closing bracket must be the last character, so a comment cannot follow a header on its
    // line.
    EXPECT_EQ(parse_section_header("[Rock] ; x"), std::nullopt);
    EXPECT_EQ(parse_section_header("["), std::nullopt);
    EXPECT_EQ(parse_section_header("]"), std::nullopt);

    using KV = std::pair<std::string, std::string>;
    // The first equals sign splits the line, so a value such as a path may contain more of them.
    EXPECT_EQ(parse_key_value("a = b = c"), (KV{"a", "b = c"}));
    // An empty key still gives a pair. Refusing it is left to parse_config_lines, which warns
    // about "= z".
    EXPECT_EQ(parse_key_value("= x"), (KV{"", "x"}));
    // Keys are lowered for ASCII letters only, so the capital E with acute stays. Station names
    // are compared by the full Unicode mapping instead.
    EXPECT_EQ(parse_key_value("FoLdEr\u00C9 =  D:\\Music  "), (KV{"folder\u00C9", "D:\\Music"}));
    // An empty value is a pair too; the parser refuses it later for folder and logo.
    EXPECT_EQ(parse_key_value("\uFEFFlogo="), (KV{"logo", ""}));
    EXPECT_EQ(parse_key_value("# folder = x"), std::nullopt);
    EXPECT_EQ(parse_key_value("  ; volume = 3"), std::nullopt);
    EXPECT_EQ(parse_key_value("folder"), std::nullopt);
}

namespace {

// Stations are compared as one text: the name, then in braces the folders separated by commas and
// an optional ";logo=" part. "Jazz{a,b,a}; Rock{r}" also fixes the order of stations and folders,
// and shows that a folder named twice is kept twice.
struct ParseCase {
    const char* what;
    Lines lines;
    std::string stations;
    std::vector<std::string> warnings;
};

} // namespace

// Sections with the same name merge into one station, which keeps the spelling first seen. Top
// folder or logo lines spell the default station "My Radio" if they come before its header. A
// refused line creates no station: after "folder =" and "[MY RADIO]" the name is "MY RADIO".
TEST(ParseConfigLines, StationsAndWarnings) {
    using namespace std::string_literals;
    // The s suffix on the lines with a zero byte builds the string from its full length. Without
    // it the text would end at that byte: "D:\Mu" would be accepted as a folder, and the refusal
    // would go untested.
    const ParseCase cases[] = {
        {"no lines", {}, "", {}},
        {"blank lines and comments", {"", "  ", "\t", "# x", "; y", " # folder = x", "; volume = 3"}, "", {}},
        {"folder before any header", {"folder = C:\\A"}, "My Radio{C:\\A}", {}},
        {"a header alone makes a station", {"[Rock]"}, "Rock{}", {}},
        {"sections differing in case merge",
         {"[Jazz]", "folder = a", "[Rock]", "folder = r", "[jazz]", "folder = b", "folder = a"},
         "Jazz{a,b,a}; Rock{r}",
         {}},
        {"default station first though last", {"[Rock]", "folder = r", "[my radio]", "folder = m"},
         "my radio{m}; Rock{r}", {}},
        {"default station first, no folders", {"[Rock]", "[Jazz]", "[MY radio]"}, "MY radio{}; Rock{}; Jazz{}", {}},
        {"top lines and a default header are one station", {"folder = t", "[Rock]", "[MY RADIO]", "folder = u"},
         "My Radio{t,u}; Rock{}", {}},
        {"spelled as the first header", {"[MY RADIO]", "folder = u", "[my radio]", "folder = v"},
         "MY RADIO{u,v}", {}},
        {"a refused top folder does not make the default station", {"folder =", "logo = ", "[MY RADIO]"},
         "MY RADIO{}", {"ignored \"folder =\"", "ignored \"logo =\""}},
        {"key names in any case", {"FOLDER = x", "Logo = l.png"}, "My Radio{x;logo=l.png}", {}},
        {"no comment after a value", {"[R]", "folder = D:\\Music ; old", "folder = a # b"},
         "R{D:\\Music ; old,a # b}", {}},
        {"paths exactly as written", {"[R]", "folder = ..\\rel/x\\", "folder =  \\\\srv\\share  "},
         "R{..\\rel/x\\,\\\\srv\\share}", {}},
        {"headers",
         {"[ Rock ]", "[[a]]", "[a=b]", "[]", "[ ]", "[Rock] ; x"},
         "Rock{}; [a]{}; a=b{}",
         {"ignored \"[]\"", "ignored \"[ ]\"", "ignored \"[Rock] ; x\""}},
        {"byte order marks before the first header", {"\uFEFF\uFEFF[Rock]", "folder = a"}, "Rock{a}", {}},
        {"a byte order mark after white space is text", {" \uFEFF[Rock]"}, "", {"ignored \"\uFEFF[Rock]\""}},
        {"unicode white space around keys and values", {"\u3000folder\u00A0=\u2003x\u205F", "folder = y\u200B"},
         "My Radio{x,y\u200B}", {}},
        {"unknown keys and lines",
         {"name = x", "folders = y", "= z", "a = b = c", "x # y", "just text"},
         "",
         {"ignored \"name = x\"", "ignored \"folders = y\"", "ignored \"= z\"", "ignored \"a = b = c\"",
          "ignored \"x # y\"", "ignored \"just text\""}},
        {"warnings carry the trimmed line", {"\uFEFF  bogus  \t"}, "", {"ignored \"bogus\""}},
        {"last logo wins across sections",
         {"[R]", "logo = a.png", "[S]", "logo = s.png", "[r]", "logo = b.png", "logo ="},
         "R{;logo=b.png}; S{;logo=s.png}",
         {"ignored \"logo =\""}},
        {"logo before any header", {"logo = top.png", "[Rock]"}, "My Radio{;logo=top.png}; Rock{}", {}},
        {"a path with a NUL byte",
         {"[R]", "folder = D:\\Mu\0sic"s, "logo = a\0.png"s, "folder = D:\\Ok"},
         "R{D:\\Ok}",
         {"ignored \"folder = D:\\Mu\0sic\""s, "ignored \"logo = a\0.png\""s}},
        {"global keys do not make stations", {"volume = 1", "share = no", "[R]", "volume = 2"}, "R{}", {}},
    };
    for (const ParseCase& c : cases) {
        const auto [settings, warnings] = parse_config_lines(c.lines);
        EXPECT_EQ(describe_stations(settings), c.stations) << c.what;
        // The whole list is compared, so missing, extra or reordered warnings fail as well.
        EXPECT_EQ(warnings, c.warnings) << c.what;
    }
}

TEST(ParseConfigLines, DefaultsWithoutLines) {
    // Blank lines and comments give no warning and no station. The parser adds no fallback either;
    // that happens in load_settings.
    const Settings settings = parse_config_lines({"", "# only a comment"}).first;
    EXPECT_TRUE(settings.stations.empty());
    EXPECT_EQ(settings.volume, 0.0f);
    EXPECT_EQ(settings.next_key, 0x22u);
    EXPECT_EQ(settings.back_key, 0x21u);
    EXPECT_EQ(settings.menu_key, 0x24u);
    EXPECT_TRUE(settings.share);
}

// volume and share apply to the whole program even inside a station's section. Here volume goes
// from 2 to 3 and "loud" is refused, so 3 stays; share goes from off to Yes and "y" is refused, so
// it stays on.
TEST(ParseConfigLines, GlobalKeysAnywhereLastAcceptedWins) {
    const auto [settings, warnings] = parse_config_lines(
        {"volume = 2", "share = off", "[Rock]", "volume = 3", "share = Yes", "[Jazz]", "volume = loud", "share = y"});
    EXPECT_EQ(settings.volume, 3.0f);
    EXPECT_TRUE(settings.share);
    EXPECT_EQ(warnings, (std::vector<std::string>{"ignored \"volume = loud\"", "ignored \"share = y\""}));
    EXPECT_EQ(describe_stations(settings), "Rock{}; Jazz{}");
}

// Accepted volumes are limited to the range from -40 to 10 without a warning, so -55 becomes -40
// and 100 becomes 10. Text that is not a plain decimal number is refused instead, including "inf",
// "nan" and hexadecimal.
TEST(ParseConfigLines, VolumeSyntaxAndClamping) {
    struct Case {
        const char* value;
        std::optional<float> volume; // none: refused, the previous 7 stays
    };
    // The size of a float decides between limiting and refusing: 3e38 still fits and becomes 10,
    // while 1e39 does not fit and is refused. Too small is no error: 1e-50 becomes 0. "0e99999" is
    // 0 whatever its exponent says.
    const Case cases[] = {
        {"-3", -3.0f},     {"2.5", 2.5f},      {"+2", 2.0f},         {".5", 0.5f},       {"5.", 5.0f},
        {"-0.25", -0.25f}, {"1e1", 10.0f},     {"-2.5E-1", -0.25f},  {"25e-1", 2.5f},    {"00.10", 0.1f},
        {"-55", -40.0f},   {"100", 10.0f},     {"-40.0001", -40.0f}, {"3e38", 10.0f},    {"-3e38", -40.0f},
        {"1e-50", 0.0f},   {"-1e-400", 0.0f},  {"0e99999", 0.0f},
        {"inf", {}},       {"-inf", {}},       {"nan", {}},          {"infinity", {}},   {"1e39", {}},
        {"-1e39", {}},     {"1e99999999999", {}}, {"loud", {}},      {"-3 dB", {}},      {"1,5", {}},
        {"0x10", {}},      {".", {}},          {"e5", {}},           {"1e", {}},         {"1e+", {}},
        {"+-1", {}},       {"- 1", {}},        {"1.2.3", {}},        {"\u0661", {}},     {"", {}},
    };
    for (const Case& c : cases) {
        const std::string line = std::string("volume = ") + c.value;
        // 7 is neither the default of 0 nor a limit of the range, so a refused second line can be
        // told apart from one that reset or limited the value.
        const auto [settings, warnings] = parse_config_lines({"volume = 7", line});
        if (c.volume) {
            EXPECT_FLOAT_EQ(settings.volume, *c.volume) << c.value;
            EXPECT_TRUE(warnings.empty()) << c.value;
        } else {
            EXPECT_EQ(settings.volume, 7.0f) << c.value;
            // The warning holds the trimmed line. For the empty value that is "volume =", without
            // the space at the end.
            EXPECT_EQ(warnings, std::vector<std::string>{"ignored \"" + std::string(trim(line)) + "\""}) << c.value;
        }
    }
}

TEST(ParseConfigLines, ShareWords) {
    struct Case {
        const char* value;
        // Empty means the word is refused and the earlier value stays.
        std::optional<bool> share;
    };
    const Case cases[] = {
        {"1", true},  {"yes", true}, {"Yes", true}, {"ON", true},    {"true", true},  {"TrUe", true},
        {"0", false}, {"no", false}, {"Off", false}, {"FALSE", false},
        {"y", {}},    {"n", {}},     {"2", {}},     {"enabled", {}}, {"", {}},        {"yes please", {}},
    };
    for (const Case& c : cases) {
        // Each word is tried after both earlier values. With only one of them, a refused word that
        // wrongly set the same value would go unnoticed.
        for (const bool previous : {true, false}) {
            const std::string line = std::string("share = ") + c.value;
            const auto [settings, warnings] =
                parse_config_lines({previous ? "share = on" : "share = off", line});
            // For a refused word this expects the earlier value: "enabled" after "share = off"
            // must leave it off.
            EXPECT_EQ(settings.share, c.share.value_or(previous)) << c.value;
            EXPECT_EQ(warnings.size(), c.share ? 0u : 1u) << c.value;
        }
    }
}

// Key names ignore case and count in any section. "page down" is also the default for next, so
// back and menu carry the proof that a value is really taken over.
TEST(ParseConfigLines, HotKeysByName) {
    const auto [settings, warnings] =
        parse_config_lines({"next = page down", "back = F5", "[Rock]", "menu = end", "back = Q", "menu = F13"});
    EXPECT_EQ(settings.next_key, 0x22u);
    EXPECT_EQ(settings.back_key, 0x74u);
    EXPECT_EQ(settings.menu_key, 0x23u);
    // Both refused names come after accepted ones, so F5 and end must survive them.
    EXPECT_EQ(warnings, (std::vector<std::string>{"ignored \"back = Q\"", "ignored \"menu = F13\""}));
    // Two accepted lines for one key: the later one, home, decides.
    EXPECT_EQ(parse_config_lines({"next = Page_Down", "next = home"}).first.next_key, 0x24u);
}

// The function returns a reference to the station, whether found or newly added. The default
// station is put at the front even if others came first, while any other new station goes to the
// end.
TEST(FindOrAddStationConfig, DefaultStationGoesFirst) {
    Settings settings;
    // The reference is used at once and not kept, since a later call that inserts at the front can
    // move the stations already there.
    find_or_add_station_config(settings, "Rock").folders.push_back("r");
    find_or_add_station_config(settings, "my RADIO");
    // Finds the existing Rock despite the different case. Its first spelling stays, and "s" joins
    // "r" in the same list.
    find_or_add_station_config(settings, "ROCK").folders.push_back("s");
    find_or_add_station_config(settings, "Jazz");
    EXPECT_EQ(describe_stations(settings), "my RADIO{}; Rock{r,s}; Jazz{}");
    // Comparing addresses shows that a differently spelled name returns the stored station itself
    // and not a copy or a second entry.
    EXPECT_EQ(&find_or_add_station_config(settings, "My Radio"), &settings.stations.front());
}
