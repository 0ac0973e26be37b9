// Each variant of the library exports the sixteen host functions but the
// ones it was built without, and the whole control interface.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "palvohook_host.h"
#include "platform/platform.h"

namespace {

// The name is both the folder the library is loaded from and, with its dashes replaced, the name
// of the test.
struct Variant {
    const char* name;
    std::vector<std::string> absent;
};

class VariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(VariantTest, ExportsAllButTheLeftOutFunctions) {
    const Variant& variant = GetParam();
    const auto file = std::filesystem::path(PALVOHOOK_VARIANTS_DIR) / variant.name / PALVOHOOK_FILE_NAME;
    const auto module = platform::load_library(file);
    ASSERT_TRUE(module.has_value()) << file;
    for (const char* name : PALVOHOOK_EXPORT_NAMES) {
        // The names in `absent` are strings, so this compares the text and not the pointers.
        const bool left_out = std::find(variant.absent.begin(), variant.absent.end(), name) != variant.absent.end();
        // Checks both ways: a function that should be there but is not fails, and so does one that
        // should have been left out but is exported.
        EXPECT_EQ(platform::module_export(*module, name) == nullptr, left_out) << name;
    }
    // These stay whatever was left out: "no-logLine" still has palvohook_log_line.
    for (const char* name : {"palvohook_reset", "palvohook_step_frames", "palvohook_log_line", "palvohook_native_call"})
        EXPECT_NE(platform::module_export(*module, name), nullptr) << name;
    // The checks above are EXPECTs, so a failed one still gets here and unloads the library before
    // the next variant.
    platform::free_library(*module);
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantTest,
                         ::testing::Values(Variant{"full", {}}, Variant{"no-logLine", {"logLine"}},
                                           Variant{"no-keyboard",
                                                   {"keyboardHandlerRegister", "keyboardHandlerUnregister"}},
                                           Variant{"no-getGameBase", {"getGameBase"}}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "no-logLine" becomes "no_logLine".
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
