// What a co-op component sees when it includes the plug-in's header: every
// function imported from the plug-in's DLL, none marked for export (which
// would make the component export them itself, or fail to link).
#include <gtest/gtest.h>

#include "palvoradio.h"

namespace {

TEST(ComponentHeader, EveryFunctionIsImported) {
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_version, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_changes, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_list, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_join, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_leave, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_missing, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_part, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_add_part, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_wanted, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_feed, dllimport));
    EXPECT_TRUE(__builtin_has_attribute(palvoradio_read, dllimport));
    EXPECT_FALSE(__builtin_has_attribute(palvoradio_version, dllexport));
}

} // namespace
