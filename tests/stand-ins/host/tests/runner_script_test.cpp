// The key scripts of palvohook-run.
#include <gtest/gtest.h>

#include "runner_script.h"

namespace {

using namespace palvohook;
using Kind = ScriptStep::Kind;

// Comments and blank lines give no step, and the \r before a line end is not taken for part of the
// last key. `type` turns each character into a press: "a" is the key 'A' alone, "B" is the key 'B'
// between a hold and a release of Shift (0x10), and the space is a key of its own. `png` keeps the
// rest of its line, spaces included.
TEST(KeyScript, StepsByLine) {
    const auto parsed = parse_key_script("# open the menu\n"
                                         "press Home\n"
                                         "\n"
                                         "press Down Down F12 7 x\r\n"
                                         "type aB 1\n"
                                         "hold Shift\n"
                                         "release Shift\n"
                                         "frames 3\n"
                                         "wait 250\n"
                                         "png menu/the list.png");
    ASSERT_TRUE(parsed.steps.has_value()) << parsed.error;
    const std::vector<ScriptStep> expected = {
        {Kind::press, 0x24, ""},   {Kind::press, 0x28, ""},   {Kind::press, 0x28, ""}, {Kind::press, 0x7B, ""},
        {Kind::press, '7', ""},    {Kind::press, 'X', ""},    {Kind::press, 'A', ""},    {Kind::hold, 0x10, ""},  {Kind::press, 'B', ""},
        {Kind::release, 0x10, ""}, {Kind::press, ' ', ""},    {Kind::press, '1', ""},  {Kind::hold, 0x10, ""},
        {Kind::release, 0x10, ""}, {Kind::frames, 3, ""},     {Kind::wait, 250, ""},
        {Kind::png, 0, "menu/the list.png"},
    };
    EXPECT_EQ(*parsed.steps, expected);
}

TEST(KeyScript, RefusesWithTheLine) {
    struct Case {
        const char* script;
        const char* error_start;
    };
    const Case cases[] = {
        {"press Home\npress Hme", "line 2: "},
        {"press", "line 1: "},
        {"hold A B", "line 1: "},
        {"type a-b", "line 1: "},
        {"frames many", "line 1: "},
        {"wait", "line 1: "},
        {"png", "line 1: "},
        {"\n\njump", "line 3: "},
        {"press F13", "line 1: "},
        {"press F0", "line 1: "},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_key_script(c.script);
        EXPECT_FALSE(parsed.steps.has_value()) << c.script;
        // Only the start is compared, which leaves the wording of the message free.
        EXPECT_TRUE(parsed.error.starts_with(c.error_start)) << c.script << ": " << parsed.error;
    }
}

} // namespace
