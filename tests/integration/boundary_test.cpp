// Exceptions at the plug-in's boundaries: an allocation that fails on the
// worker thread, the player thread, the host's key thread, the host's script
// thread or the loader's thread is caught where that thread entered the
// plug-in, logged in one line, and the thread goes on. This program's global
// operator new fails once, on one thread, when a test asks it to.
//
// The tests of the loader's entry and of the script main set the process-wide
// stop flag, and two of them need a host that was never bound: each runs only
// in a process of its own (--gtest_filter=BoundaryScript.* and so on), the
// other tests in another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "folders.h"
#include "game_image.h"
#include "host/log_lines.h"
#include "host/palvohook_control.h"
#include "keys.h"
#include "platform/platform.h"
#include "player.h"
#include "plugin/lifecycle.h"
#include "plugin/state.h"
#include "plugin/worker.h"
#include "station.h"
#include "text.h"
#include "worker_thread.h"

namespace {

std::atomic<bool> FAIL_NEXT{false};
std::atomic<std::thread::id> FAIL_ON{};

// The next allocation made on `thread` throws std::bad_alloc; later ones succeed.
void fail_next_allocation_on(std::thread::id thread) {
    FAIL_ON.store(thread);
    FAIL_NEXT.store(true);
}

bool allocation_failed() {
    return !FAIL_NEXT.load();
}

} // namespace

void* operator new(std::size_t size) {
    if (FAIL_NEXT.load() && FAIL_ON.load() == std::this_thread::get_id() && FAIL_NEXT.exchange(false))
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

namespace fs = std::filesystem;

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using palvohook_test::log_lines;

std::ptrdiff_t count_of(const std::string& line) {
    const std::vector<std::string> lines = log_lines();
    return std::count(lines.begin(), lines.end(), line);
}

// A folder of its own as the current folder, where the plug-in's files land
// (a test process has no module file name), with the profile's Music in it.
class Home {
public:
    explicit Home(const std::string& name)
        : path_(fs::temp_directory_path() /
                path_from_utf8(name + "-" + std::to_string(platform::current_process_id()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
        fs::current_path(path_);
        platform::set_env("USERPROFILE", path_to_utf8(path_));
    }
    ~Home() {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

TEST(Boundary, AFailedMessageIsGivenUpAndTheWorkerGoesOn) {
    ASSERT_FALSE(STOP.load());
    const Home home("palvoradio-boundary-worker");
    palvohook_reset();
    WorkerThread worker;
    worker.send(worker_message::SaveMemory{});
    ASSERT_TRUE(wait_for([] { return PENDING_COMMANDS.load() == 0; }, std::chrono::seconds(10)));

    fail_next_allocation_on(worker.id());
    worker.send(worker_message::SaveMemory{});
    ASSERT_TRUE(wait_for([] { return PENDING_COMMANDS.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(allocation_failed());
    const std::string failed = "palvoradio: the worker's SaveMemory failed (std::bad_alloc): that message is given up";
    EXPECT_EQ(count_of(failed), 1) << ::testing::PrintToString(log_lines());

    // The next message is handled as ever.
    fs::remove(data_dir() / "memory.tsv");
    worker.send(worker_message::SaveMemory{});
    ASSERT_TRUE(wait_for([] { return PENDING_COMMANDS.load() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(fs::exists(data_dir() / "memory.tsv"));
    EXPECT_EQ(count_of(failed), 1);
}

TEST(Boundary, AFailedPassOfThePlayerIsLoggedAndTheNextOnesRun) {
    palvohook_reset();
    // A station listened to just now: every pass of the player looks at it.
    const StationRef station = new_station(7, true, "Listened");
    station->last_listen.store(SampleClock::now());
    publish_local_stations({station});

    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    wake_player_thread(); // the player's parker is made before, not in, its thread
    std::thread player([&] {
        player_loop(stop);
        done.store(true);
    });
    fail_next_allocation_on(player.get_id());
    ASSERT_TRUE(wait_for(allocation_failed, std::chrono::seconds(5)));
    const std::string failed = "palvoradio: the player failed (std::bad_alloc): its songs are opened again";
    EXPECT_TRUE(wait_for([&] { return count_of(failed) == 1; }, std::chrono::seconds(5)))
        << ::testing::PrintToString(log_lines());
    // Still running after the 500 ms pause that follows a failed pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(count_of(failed), 1);

    stop.store(true);
    wake_player_thread();
    player.join();
    publish_local_stations({});
}

TEST(Boundary, AKeyEventThatCannotBeQueuedIsLostAlone) {
    palvohook_reset();
    take_key_events();
    fail_next_allocation_on(std::this_thread::get_id());
    key_handler(0x41, 1, 0, 0, 0, 0, 0);
    EXPECT_TRUE(allocation_failed());
    key_handler(0x42, 1, 0, 0, 0, 0, 0);
    const std::vector<KeyEvent> events = take_key_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].vk, 0x42u);
    EXPECT_EQ(count_of("palvoradio: the key handler failed (std::bad_alloc): a key event is lost"), 1);
}

namespace {

std::atomic<bool> FAIL_IN_NEXT_PASS{false};

// The stand-in host calls this on the script thread as each pass begins.
void fail_in_this_pass(void*) {
    if (FAIL_IN_NEXT_PASS.exchange(false)) fail_next_allocation_on(std::this_thread::get_id());
}

PalvohookScriptState script_state() {
    PalvohookScriptState state{};
    palvohook_script_state(&state);
    return state;
}

} // namespace

bool alone_in_process() {
    return ::testing::UnitTest::GetInstance()->test_to_run_count() == 1;
}

#define ALONE_OR_SKIP()                                                                    \
    if (!alone_in_process()) GTEST_SKIP() << "sets STOP: runs only in a process of its own"

// Runs only alone in its process (STOP is never cleared): ctest starts it so.
TEST(BoundaryScript, AFailedPassEndsThereAndTheNextFramesGetTheirPasses) {
    ALONE_OR_SKIP();
    const Home home("palvoradio-boundary-script");
    const auto base = standin_game::create_game_image();
    ASSERT_TRUE(base);
    palvohook_reset();
    palvohook_set_game_base(*base);
    palvohook_set_frame_rate(0);
    palvohook_set_pass_hook(fail_in_this_pass, nullptr);
    ASSERT_EQ(dll_main(nullptr, PROCESS_ATTACH, nullptr), 1);
    ASSERT_TRUE(wait_for([] { return LIVE_THREADS.load() == 2; }, std::chrono::seconds(5)));
    ASSERT_TRUE(wait_for([] { return PENDING_COMMANDS.load() == 0 && LIBRARY_READY.load(); }, std::chrono::seconds(10)));
    ASSERT_EQ(palvohook_step_frames(3, 2000), 1);

    FAIL_IN_NEXT_PASS.store(true);
    const std::uint64_t passes = script_state().passes;
    ASSERT_EQ(palvohook_step_frames(10, 2000), 1);
    EXPECT_TRUE(allocation_failed());
    EXPECT_EQ(script_state().passes, passes + 10);
    EXPECT_EQ(script_state().main_returned, 0);
    EXPECT_EQ(count_of("palvoradio: a pass of the script main failed (std::bad_alloc): the rest of the pass is skipped"),
              1)
        << ::testing::PrintToString(log_lines());

    palvohook_set_frame_rate(60);
    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(LIVE_THREADS.load(), 0u);
    EXPECT_EQ(script_state().main_returned, 1);
}

// The first use of the host binds it: here that fails, at the attach and at
// an unload that follows no attach. Each in a process whose host was never bound.
TEST(BoundaryAttach, AFailedAttachIsLoggedAndTheUnloadStillRuns) {
    ALONE_OR_SKIP();
    palvohook_reset();
    fail_next_allocation_on(std::this_thread::get_id());
    const std::int32_t attached = dll_main(nullptr, PROCESS_ATTACH, nullptr);
    EXPECT_EQ(attached, 1);
    EXPECT_TRUE(allocation_failed());
    EXPECT_EQ(count_of("palvoradio: the attach failed (std::bad_alloc): the plug-in may not run"), 1)
        << ::testing::PrintToString(log_lines());
    EXPECT_EQ(script_state().register_calls, 0u);
    EXPECT_EQ(dll_main(nullptr, PROCESS_DETACH, nullptr), 1);
    EXPECT_EQ(script_state().unregister_calls, 1u);
}

TEST(BoundaryUnload, AFailedUnloadStillWaitsForTheThreadsAndUnregisters) {
    ALONE_OR_SKIP();
    palvohook_reset();
    // A thread of the plug-in's that ends 300 ms after the stop flag.
    LIVE_THREADS.fetch_add(1);
    std::thread late([] {
        while (!STOP.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        LIVE_THREADS.fetch_sub(1);
    });
    fail_next_allocation_on(std::this_thread::get_id());
    const std::int32_t detached = dll_main(nullptr, PROCESS_DETACH, nullptr);
    EXPECT_EQ(detached, 1);
    EXPECT_TRUE(allocation_failed());
    EXPECT_EQ(LIVE_THREADS.load(), 0u) << "the unload did not wait for the thread";
    late.join();
    EXPECT_EQ(count_of("palvoradio: the unload failed (std::bad_alloc): its threads are still waited for"), 1)
        << ::testing::PrintToString(log_lines());
    EXPECT_EQ(script_state().unregister_calls, 1u);
}
