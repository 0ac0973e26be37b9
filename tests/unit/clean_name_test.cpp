/*
 * Runs tables of byte strings through the name cleaning and the UTF-8 repair and compares the
 * exact bytes that come out. Cleaning a whole name filters characters, cuts to 40 and trims the
 * ends, in that order; appending to a name only filters and counts. The repair table fixes how
 * many U+FFFD each kind of malformed input turns into.
 */
#include <gtest/gtest.h>

#include <string>

#include "clean_name.h"
#include "utf8_lossy.h"

namespace {

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct CleanCase {
    const char* what;
    std::string text;
    std::string cleaned;
};

TEST(CleanName, Table) {
    const std::string letters50 = repeat("x", 50);
    // The limit counts characters and not bytes, so these 120 bytes pass whole.
    const std::string cjk40 = repeat("\xE9\x9F\xB3", 40); // 120 bytes
    // A leading space takes one of the 40 places before it is trimmed, which leaves 39 y, while 60
    // dropped brackets take none. Literals are split after an escape such as "\x9F" because a
    // following B would be read as one more hex digit.
    const CleanCase cases[] = {
        {"brackets go", "My [Radio]", "My Radio"},
        {"only brackets", "[[]]", ""},
        {"only controls and spaces", " \t\r\n\x7F \xC2\x85 ", ""},
        {"tab removed, not a space", "Jazz\tFM", "JazzFM"},
        {"line breaks removed", "Jazz\r\nFM", "JazzFM"},
        {"C1 control removed", "A\xC2\x9F" "B", "AB"},
        {"U+00A0 passes the filter", "A\xC2\xA0" "B", "A\xC2\xA0" "B"},
        {"first 40 of 50", letters50, repeat("x", 40)},
        {"cut before trim", " " + repeat("y", 40), repeat("y", 39)},
        {"ends trimmed, inside kept", "\xC2\xA0\xE3\x80\x80 a b \xE3\x80\x80\xC2\xA0", "a b"},
        {"40 CJK characters whole", cjk40, cjk40},
        {"41 CJK characters", cjk40 + "\xE9\x9F\xB3", cjk40},
        {"dropped characters do not count", repeat("[", 60) + repeat("z", 40), repeat("z", 40)},
        {"invalid UTF-8 is U+FFFD", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"empty", "", ""},
    };
    for (const CleanCase& c : cases) EXPECT_EQ(clean_name(c.text), c.cleaned) << c.what;
}

TEST(CleanName, PushAppendsFirstNPassing) {
    struct Case {
        std::size_t n;
        std::string appended;
    };
    // With n = 2, "a[bc" appends "ab": the bracket is skipped without being counted, and neither
    // is the "N " that was there before.
    for (const Case& c : {Case{0, ""}, Case{2, "ab"}, Case{3, "abc"}, Case{10, "abc"}}) {
        std::string name = "N ";
        push_clean_name(name, "a[bc", c.n);
        EXPECT_EQ(name, "N " + c.appended) << "n = " << c.n;
    }
    std::string name;
    push_clean_name(name, " \t x ", 5);
    EXPECT_EQ(name, "  x ") << "spaces stay, the tab goes, no trimming";
}

TEST(Utf8Lossy, EachMaximalInvalidSubsequenceIsOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    // Bytes that could still begin a valid character are replaced together, so E2 82 is one. ED
    // cannot be followed by A0, nor F4 by 90, so there each byte stands alone and gets its own
    // replacement.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
        {"\xE2\x82", r},                     // cut-off three-byte sequence: one
        {"\xE2\x82" "A", r + "A"},
        {"\xF0\x9F\x8E", r},                 // cut-off four-byte sequence: one
        {"\xC0\xAF", r + r},                 // overlong lead: each byte
        {"\xED\xA0\x80", r + r + r},         // surrogate: each byte
        {"\xF4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
        {"\x80\x80", r + r},
        {"\xFF", r},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

} // namespace
