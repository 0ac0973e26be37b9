/*
 * Converts UTF-8 text to filesystem paths and back, expecting valid text to return unchanged and
 * malformed text never to throw, with results that depend on the width of the platform's native
 * path character.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "text.h"

TEST(TextPaths, RoundTripOfValidText) {
    for (const char* text : {"", "C:\\Musik\\Bj\u00F6rk", "/home/a/\U0001F3B5 mix/", "D:/x\\y", "rel/..\\a"})
        EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
    // A round trip could hide the same mistake in both directions, so the native form is compared
    // too.
    EXPECT_EQ(path_from_utf8("a\u00E9").native(), std::filesystem::path(u8"a\u00E9").native());
}

TEST(TextPaths, InvalidTextNeverThrows) {
    using Native = std::filesystem::path::string_type;
    if constexpr (sizeof(Native::value_type) == sizeof(char16_t)) {
        // A Windows file name may hold an unpaired surrogate.
        const Native wide = {Native::value_type('a'), Native::value_type(0xD800), Native::value_type('b')};
        EXPECT_EQ(path_to_utf8(std::filesystem::path(wide)), "a\uFFFDb");
        EXPECT_EQ(path_to_utf8(path_from_utf8("x\xFFy")), "x\uFFFDy");
    } else {
        // Byte paths keep what they are given.
        EXPECT_EQ(path_to_utf8(path_from_utf8("x\xFFy")), "x\xFFy");
    }
}
