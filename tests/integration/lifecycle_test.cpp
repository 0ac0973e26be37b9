// The plug-in's whole life in one process, in the stand-in host and game:
// attach, the start-up with its two threads, passes one per frame, and the
// orderly detach. One life per process: the stop flag is never cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game_image.h"
#include "host/palvohook_control.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "platform/platform.h"
#include "text.h"

namespace {

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

PalvohookScriptState script_state() {
    PalvohookScriptState state{};
    palvohook_script_state(&state);
    return state;
}

} // namespace

TEST(Lifecycle, AttachRunDetach) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palvoradio-lifecycle-test-" + std::to_string(platform::current_process_id()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder); // the plug-in's files land here (no module file name)
    // The fallback station's folder is the profile's Music: keep it inside the test folder.
    platform::set_env("USERPROFILE", path_to_utf8(folder));

    const auto base = standin_game::create_game_image();
    ASSERT_TRUE(base);
    palvohook_set_game_base(*base);
    palvohook_set_frame_rate(0);

    ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);
    EXPECT_EQ(script_state().registered, 1);
    EXPECT_EQ(palvohook_key_handler_count(), 1u);

    // The start-up: the worker and the player thread, and the first reload handled.
    ASSERT_TRUE(wait_for([] { return LIVE_THREADS.load() == 2; }, std::chrono::seconds(5)));
    EXPECT_TRUE(wait_for([] { return PENDING_COMMANDS.load() == 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(folder / "palvoradio" / "memory.tsv"); },
                         std::chrono::seconds(5)));

    // One pass per frame.
    const std::uint64_t passes = script_state().passes;
    ASSERT_EQ(palvohook_step_frames(10, 2000), 1);
    EXPECT_EQ(script_state().passes, passes + 10);
    EXPECT_EQ(LIVE_THREADS.load(), 2u);

    // The detach, with idle threads, ends far inside its 5 s bound.
    palvohook_set_frame_rate(60);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_TRUE(STOP.load());
    EXPECT_EQ(LIVE_THREADS.load(), 0u);
    const PalvohookScriptState after = script_state();
    EXPECT_EQ(after.registered, 0);
    EXPECT_EQ(after.unregister_calls, 1u);
    EXPECT_EQ(after.main_returned, 1);
    EXPECT_EQ(palvohook_key_handler_count(), 0u);

    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
}
