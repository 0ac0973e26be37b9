#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "menu_text.h"

namespace {

TEST(MeasureText, FactorsByCharacter) {
    struct Case {
        const char* text;
        float factor_sum;
    };
    const Case cases[] = {
        {"", 0.0f},
        {"!',.:;|Iijl", 11 * 0.27f},
        {" ()-/[]\\frt", 11 * 0.37f},
        {"%@MWmw", 6 * 0.91f},
        {"&AZ", 3 * 0.69f},
        {"09az?~", 6 * 0.57f},
        {"\xC3\xA9", 0.57f},               // U+00E9
        {"e\xCC\x81", 2 * 0.57f},          // a combining accent is a character of its own
        {"\xE2\xBA\x80", 1.02f},           // U+2E80
        {"\xE2\xB9\xBF", 0.57f},            // U+2E7F, the last before the wide range
        {"\xE2\xBA\x7F", 1.02f + 0.57f},    // a broken sequence is one U+FFFD, then U+007F
        {"\xE2\xBA\x80\xE9\x9F\xB3\xF0\x9F\x8E\xB5", 3 * 1.02f}, // U+2E80, a CJK ideograph, an emoji
    };
    for (const Case& c : cases) EXPECT_NEAR(measure_text(c.text, 10.0f), c.factor_sum * 10.0f, 1e-4f) << c.text;
    EXPECT_FLOAT_EQ(measure_text("MW", 22.0f), 40.04f);
}

TEST(FitText, Table) {
    struct Case {
        const char* what;
        std::string text;
        float max_width;
        float size;
        std::string fitted;
    };
    const Case cases[] = {
        {"fits exactly", "MW", 40.04f, 22.0f, "MW"},
        {"fits with room", "MW", 100.0f, 22.0f, "MW"},
        // avail = 40 - 0.81 * 22 = 22.18: M (20.02) fits, W does not.
        {"cut after M", "MW", 40.0f, 22.0f, "M..."},
        {"first character too wide", "MW", 30.0f, 22.0f, "..."},
        {"room below the dots", "iii", 0.5f, 1.0f, "..."},
        {"empty fits", "", 0.0f, 22.0f, ""},
        {"empty with negative room", "", -1.0f, 22.0f, "..."},
        // "ab cd" at size 10: a 5.7, b 11.4, space 15.1, c 20.8; avail 16.9.
        {"spaces before the cut dropped", "ab cd", 25.0f, 10.0f, "ab..."},
        {"ideographic space dropped too", "ab\xE3\x80\x80" "cd", 30.0f, 10.0f, "ab..."},
        {"wide characters", "\xE9\x9F\xB3\xE9\x9F\xB3\xE9\x9F\xB3", 30.0f, 10.0f, "\xE9\x9F\xB3\xE9\x9F\xB3..."},
    };
    for (const Case& c : cases) EXPECT_EQ(fit_text(c.text, c.max_width, c.size), c.fitted) << c.what;
}

TEST(FitText, KeepsACharacterThatFillsTheRoomExactly) {
    // A size and a room that leave, after the dots, exactly M's width.
    for (float size = 1.0f; size <= 64.0f; size += 1.0f) {
        const float dots = measure_text("...", size);
        const float m = 0.91f * size;
        float room = dots + m;
        while (room - dots < m) room = std::nextafter(room, 1e9f);
        while (room - dots > m) room = std::nextafter(room, 0.0f);
        if (room - dots != m) continue;
        EXPECT_EQ(fit_text("MW", room, size), "M...") << "size " << size;
        return;
    }
    FAIL() << "no size leaves exactly M's width";
}

TEST(FitText, NeverWiderThanTheRoomUnlessOnlyTheDots) {
    const std::string text = "Palvo Radio: the long name of a station, with Wm% and more";
    for (float room = 0.0f; room < 700.0f; room += 3.7f) {
        const std::string fitted = fit_text(text, room, 22.0f);
        if (fitted == "...") continue;
        EXPECT_LE(measure_text(fitted, 22.0f), room + 1e-3f) << "room " << room << ": " << fitted;
        EXPECT_NE(fitted.substr(fitted.size() >= 4 ? fitted.size() - 4 : 0), " ...") << fitted;
    }
}

TEST(FitTextTail, KeepsTheEnd) {
    const std::string path = "C:\\Users\\me\\Music";
    const float half = measure_text(path, 22.0f) / 2;
    const std::string fitted = fit_text_tail(path, half, 22.0f);
    EXPECT_EQ(fitted, "...\\Music") << "the room left after the dots holds \\Music, not e\\Music";
    EXPECT_EQ(fit_text_tail(path, 1000.0f, 22.0f), path);
    EXPECT_EQ(fit_text_tail("ab\xE9\x9F\xB3", 19.0f, 10.0f), "...\xE9\x9F\xB3") << "characters reversed, not bytes";
}

} // namespace
