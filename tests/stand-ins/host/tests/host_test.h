#pragma once
// Every test starts from a host with empty records and stepped frames.
#include <gtest/gtest.h>

#include "fake_plugin_parts.h"

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        palvohook_reset();
        palvohook_set_frame_rate(0);
        for (int which : {0, 1}) {
            fake::script(which).reset();
            fake::keys(which).reset();
        }
    }
};

inline constexpr std::uint32_t STEP_TIMEOUT_MS = 2000;
