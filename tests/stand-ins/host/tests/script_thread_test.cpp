// The script threads: each module's main runs once on a thread of the host,
// one pass per frame, and scriptUnregister comes back only once that main
// has returned.
#include <chrono>
#include <thread>

#include "host_test.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::int64_t ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

using ScriptThreadTest = HostTest;

TEST_F(ScriptThreadTest, MainRunsOnceOnAThreadOfTheHost) {
    {
        fake::ScriptSession session;
        ASSERT_EQ(palvohook_step_frames(3, STEP_TIMEOUT_MS), 1);
        EXPECT_EQ(fake::script_state().registered, 1);
        EXPECT_EQ(fake::script_state().main_running, 1);
    }
    EXPECT_EQ(fake::script().entries, 1);
    EXPECT_NE(fake::script().thread.load(), std::this_thread::get_id());
    EXPECT_NE(fake::script().thread.load(), std::thread::id{});
    const PalvohookScriptState state = fake::script_state();
    EXPECT_EQ(state.registered, 0);
    EXPECT_EQ(state.main_running, 0);
    EXPECT_EQ(state.main_returned, 1);
}

TEST_F(ScriptThreadTest, EachSteppedFrameGivesOnePass) {
    fake::ScriptSession session;
    const std::uint64_t first = palvohook_frame();
    for (int frame = 1; frame <= 5; ++frame) {
        ASSERT_EQ(palvohook_step_frames(1, STEP_TIMEOUT_MS), 1);
        EXPECT_EQ(fake::script().passes, frame);
        EXPECT_EQ(fake::script_state().passes, static_cast<std::uint64_t>(frame));
        EXPECT_EQ(palvohook_frame(), first + static_cast<std::uint64_t>(frame));
    }
    ASSERT_EQ(palvohook_step_frames(4, STEP_TIMEOUT_MS), 1);
    EXPECT_EQ(fake::script().passes, 9);
    // Without a step no frame comes, so no pass runs.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake::script().passes, 9);
}

TEST_F(ScriptThreadTest, FreeRunningFramesPaceThePasses) {
    fake::ScriptSession session;
    palvohook_set_frame_rate(100);
    std::this_thread::sleep_for(300ms);
    palvohook_set_frame_rate(0);
    // About 30; wide bounds for a loaded machine, narrow enough to tell a
    // paced wait from one that spins or one that never returns.
    EXPECT_GE(fake::script().passes, 5);
    EXPECT_LE(fake::script().passes, 100);
}

TEST_F(ScriptThreadTest, UnregisterReturnsOnlyAfterMainHasReturned) {
    fake::script().exit_delay_ms = 200;
    fake::ScriptSession session;
    ASSERT_EQ(palvohook_step_frames(2, STEP_TIMEOUT_MS), 1);
    // Main sits in scriptWait with no frame coming: unregistering must let
    // it out to see its stop, then wait for it.
    fake::script().stop = true;
    const auto start = Clock::now();
    scriptUnregister(fake::MODULE);
    EXPECT_TRUE(fake::script().returned);
    EXPECT_GE(ms_between(start, Clock::now()), 150);
    const PalvohookScriptState state = fake::script_state();
    EXPECT_EQ(state.main_running, 0);
    EXPECT_EQ(state.main_returned, 1);
    EXPECT_EQ(state.unregister_timed_out, 0);
}

TEST_F(ScriptThreadTest, UnregisterGivesUpAfterItsBound) {
    palvohook_set_unregister_timeout(100);
    fake::script().ignore_stop = true;
    fake::ScriptSession session;
    const auto start = Clock::now();
    scriptUnregister(fake::MODULE);
    const std::int64_t waited = ms_between(start, Clock::now());
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(fake::script_state().unregister_timed_out, 1);
    EXPECT_EQ(fake::script_state().main_running, 1);
    fake::script().released = true;
    EXPECT_TRUE(fake::wait_until([] { return fake::script().returned.load(); }, 2000ms));
}

TEST_F(ScriptThreadTest, UnregisterFromMainItselfDoesNotWait) {
    fake::script().unregister_itself = true;
    fake::ScriptSession session;
    ASSERT_TRUE(fake::wait_until([] { return fake::script().returned.load(); }, 3000ms));
    // Waiting there would hold main until the 2000 ms bound.
    EXPECT_GE(fake::script().unregister_itself_ms, 0);
    EXPECT_LT(fake::script().unregister_itself_ms, 1000);
    EXPECT_EQ(fake::script_state().unregister_timed_out, 0);
}

TEST_F(ScriptThreadTest, UnregisterOfAnotherModuleLeavesTheScriptRunning) {
    fake::ScriptSession session;
    int other = 0;
    scriptUnregister(&other);
    EXPECT_EQ(fake::script_state().registered, 1);
    ASSERT_EQ(palvohook_step_frames(1, STEP_TIMEOUT_MS), 1);
    EXPECT_EQ(fake::script().passes, 1);
}

// Two plug-ins in one game, as two copies of the library register.
TEST_F(ScriptThreadTest, EachModuleRunsItsOwnMainOnItsOwnThread) {
    fake::ScriptSession first;
    // A module has one script at a time: this one is refused.
    scriptRegister(fake::MODULE, fake::second_script_main);
    fake::ScriptSession second(1);
    // A slow pass: a frame is stepped only once both scripts have passed it.
    fake::script(1).pass_ms = 20;
    ASSERT_EQ(palvohook_step_frames(3, STEP_TIMEOUT_MS), 1);
    for (int which : {0, 1}) {
        EXPECT_EQ(fake::script(which).entries, 1) << which;
        EXPECT_EQ(fake::script_state(which).passes, 3u) << which;
        EXPECT_EQ(fake::script_state(which).main_running, 1) << which;
    }
    EXPECT_NE(fake::script(0).thread.load(), fake::script(1).thread.load());
    EXPECT_NE(fake::script(1).thread.load(), std::this_thread::get_id());
}

TEST_F(ScriptThreadTest, UnregisterStopsAndWaitsForItsOwnModuleOnly) {
    fake::ScriptSession first;
    {
        fake::script(1).exit_delay_ms = 100;
        fake::ScriptSession second(1);
        ASSERT_EQ(palvohook_step_frames(2, STEP_TIMEOUT_MS), 1);
        // The first main sits in scriptWait with no frame coming: waiting for
        // it too would last the whole bound.
        fake::script(1).stop = true;
        const auto start = Clock::now();
        scriptUnregister(fake::SECOND_MODULE);
        const std::int64_t waited = ms_between(start, Clock::now());
        EXPECT_TRUE(fake::script(1).returned);
        EXPECT_GE(waited, 80);
        EXPECT_LT(waited, 1500);
    }
    EXPECT_EQ(fake::script_state(1).unregister_timed_out, 0);
    EXPECT_EQ(fake::script_state(1).main_returned, 1);
    // The first runs on, one pass per frame.
    EXPECT_EQ(fake::script_state(0).registered, 1);
    ASSERT_EQ(palvohook_step_frames(2, STEP_TIMEOUT_MS), 1);
    EXPECT_EQ(fake::script(0).passes, 4);
    EXPECT_FALSE(fake::script(0).returned);
    // The host's own summary is of the module registered last.
    PalvohookScriptState latest{};
    palvohook_script_state(&latest);
    EXPECT_EQ(latest.registered, 0);
    EXPECT_EQ(latest.main_returned, 1);
}

TEST_F(ScriptThreadTest, AScriptCanRegisterAgainAfterItsMainReturned) {
    { fake::ScriptSession first; }
    fake::script().reset();
    fake::ScriptSession second;
    ASSERT_EQ(palvohook_step_frames(2, STEP_TIMEOUT_MS), 1);
    EXPECT_EQ(fake::script().entries, 1);
    EXPECT_EQ(fake::script().passes, 2);
}

TEST_F(ScriptThreadTest, StepWithoutAScriptOnlyMovesTheFrame) {
    const std::uint64_t first = palvohook_frame();
    EXPECT_EQ(palvohook_step_frames(3, STEP_TIMEOUT_MS), 1);
    EXPECT_EQ(palvohook_frame(), first + 3);
}

} // namespace
