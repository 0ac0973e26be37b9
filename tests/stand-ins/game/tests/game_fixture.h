#pragma once
// A fresh image per test, and a block of the driver's on the radio list,
// playing and tuned in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "game_world.h"

namespace standin_game::testing {

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_driver();
        ASSERT_TRUE(create_game_image(options_).has_value());
    }
    void TearDown() override { destroy_game_image(); }

    // Makes the image again with other options.
    void remake(const ImageOptions& options) {
        destroy_game_image();
        reset_driver();
        options_ = options;
        ASSERT_TRUE(create_game_image(options_).has_value());
    }

    std::uint64_t tuned_block(Hooks hooks = {}, const BlockValues& values = {}, std::uint32_t id = 0x1234) {
        const std::uint64_t b = make_block(id, 5, values);
        EXPECT_NE(b, 0u);
        hook_block(b, hooks);
        list_blocks({b});
        run_game_frame(0);
        restart(b);
        EXPECT_TRUE(tune_car(b));
        run_game_frame(0);
        return b;
    }

    ImageOptions options_;
};

// The problems that hold `text`.
inline std::vector<std::string> problems_with(const std::string& text) {
    std::vector<std::string> found = game_problems();
    std::erase_if(found, [&](const std::string& p) { return p.find(text) == std::string::npos; });
    return found;
}

inline std::string all_problems() {
    std::string text;
    for (const std::string& p : game_problems()) text += p + "\n";
    return text;
}

} // namespace standin_game::testing
