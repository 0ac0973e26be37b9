// The key thread: events reach the handler with their seven arguments, in
// order, on the host's thread, and never after the handler is unregistered.
#include <chrono>
#include <thread>

#include "host_test.h"

namespace {

using namespace std::chrono_literals;

// Sends key events into the host and checks what its key thread hands to the fake handlers. A test
// queues events with palvohook_key_event, palvohook_key_down or palvohook_key_up, waits with
// palvohook_wait_keys_delivered, and only then compares the recorded calls, because delivery
// happens on another thread. The fixture registers the first handler after the base class has
// emptied the host and the fakes. Tests about the end of registration unregister it themselves
// part-way.
class KeyThreadTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        keyboardHandlerRegister(fake::key_handler);
    }
    // The wait lets events still in the queue run out before the next test resets the shared
    // records.
    void TearDown() override {
        keyboardHandlerUnregister(fake::key_handler);
        palvohook_wait_keys_delivered(2000);
    }
};

// The last event carries -1, 2, 3 and 4 where a flag would be 0 or 1, so a host that reduced flags
// to 0 or 1 would fail. 65535, 255 and 0xFFFFFFFF are the largest values of their types and would
// show a narrowing.
TEST_F(KeyThreadTest, EventsArriveWithTheirSevenArgumentsInOrder) {
    // Every argument distinct from its neighbours, so a swap shows.
    const std::vector<fake::KeyCall> events = {
        {0x41, 1, 0x1E, 0, 0, 0, 0},
        {0x26, 3, 0x48, 1, 0, 1, 0},
        {0xA4, 65535, 255, 0, 1, 0, 0},
        {0x73, 7, 0x3E, 0, 1, 1, 1},
        {0xFFFFFFFFu, 2, 9, -1, 2, 3, 4},
    };
    for (const auto& e : events)
        ASSERT_EQ(palvohook_key_event(e.vk, e.repeats, e.scan, e.extended, e.with_alt, e.was_down, e.is_up), 1);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    EXPECT_EQ(fake::keys().recorded(), events);
    EXPECT_EQ(palvohook_key_calls(), events.size());
}

TEST_F(KeyThreadTest, KeyboardStyleEventsFollowTheKeysThatAreDown) {
    struct Step {
        bool down;
        std::uint32_t vk;
        std::int32_t extended, with_alt, was_down, is_up;
    };
    // was_down is the key's state before the event, while with_alt already counts the event
    // itself: pressing left Alt gives with_alt 1 and releasing it gives 0.
    const std::vector<Step> steps = {
        {true, 0x41, 0, 0, 0, 0},  // A pressed
        {true, 0x41, 0, 0, 1, 0},  // A held: the keyboard's repeat
        {false, 0x41, 0, 0, 1, 1}, // A released
        {true, 0x41, 0, 0, 0, 0},  // A pressed anew
        {true, 0xA4, 0, 1, 0, 0},  // left Alt
        {true, 0x73, 0, 1, 0, 0},  // F4 with Alt down
        {false, 0xA4, 0, 0, 1, 1}, // Alt released
        {true, 0x26, 1, 0, 0, 0},  // Up: an extended key
        {false, 0x26, 1, 0, 1, 1},
    };
    std::vector<fake::KeyCall> expected;
    for (const Step& s : steps) {
        ASSERT_EQ(s.down ? palvohook_key_down(s.vk) : palvohook_key_up(s.vk), 1);
        // Events made from a key alone are expected with one repeat and scan code 0.
        expected.push_back({s.vk, 1, 0, s.extended, s.with_alt, s.was_down, s.is_up});
    }
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    EXPECT_EQ(fake::keys().recorded(), expected);
}

TEST_F(KeyThreadTest, HandlerRunsOnOneThreadOfTheHost) {
    // Ten different keys, 0x30 to 0x39, so ten thread ids must be recorded.
    for (std::uint32_t vk = 0x30; vk < 0x3A; ++vk) palvohook_key_down(vk);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    // The thread ids are read straight from the shared vector, so its lock is held for the whole
    // loop.
    std::lock_guard guard(fake::keys().lock);
    ASSERT_EQ(fake::keys().threads.size(), 10u);
    for (const auto& id : fake::keys().threads) {
        EXPECT_EQ(id, fake::keys().threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST_F(KeyThreadTest, WaitingForDeliveryCoversTheRunningCall) {
    fake::keys().delay_ms = 100;
    palvohook_key_down(0x41);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    EXPECT_EQ(fake::keys().recorded().size(), 1u);
    // The record alone would not show that the call had ended; in_call must be false as well.
    EXPECT_FALSE(fake::keys().in_call);
}

TEST_F(KeyThreadTest, NoCallStartsAfterUnregisterReturns) {
    // At 30 ms a call, ten keys need about 300 ms, so most are still waiting when the handler is
    // unregistered after the first has started.
    fake::keys().delay_ms = 30;
    for (std::uint32_t vk = 0x41; vk < 0x4B; ++vk) palvohook_key_down(vk);
    ASSERT_TRUE(fake::wait_until([] { return fake::keys().started.load() >= 1; }, 2000ms));
    keyboardHandlerUnregister(fake::key_handler);
    // A call that was running when unregister began is over by now.
    EXPECT_FALSE(fake::keys().in_call);
    const int started = fake::keys().started;
    EXPECT_LT(started, 10);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    // Long enough for three more 30 ms calls, so a late delivery would raise the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake::keys().started, started);
    EXPECT_EQ(palvohook_key_handler_count(), 0u);
}

// Two plug-ins, two handlers: each gets every event, until it is unregistered.
TEST_F(KeyThreadTest, EveryRegisteredHandlerGetsEveryEvent) {
    keyboardHandlerRegister(fake::second_key_handler);
    EXPECT_EQ(palvohook_key_handler_count(), 2u);
    palvohook_key_down(0x41);
    palvohook_key_up(0x41);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    EXPECT_EQ(fake::keys(1).recorded().size(), 2u);
    EXPECT_EQ(fake::keys(1).recorded(), fake::keys(0).recorded());

    // The first handler stays registered and reaches 2 + 1 = 3 calls, while the second stays at 2.
    keyboardHandlerUnregister(fake::second_key_handler);
    palvohook_key_down(0x42);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    EXPECT_EQ(fake::keys(0).recorded().size(), 3u);
    EXPECT_EQ(fake::keys(1).recorded().size(), 2u);
}

TEST_F(KeyThreadTest, EventsWithoutAHandlerGoNowhere) {
    // The press is delivered to nobody and is not kept for later, so after registering again the
    // release is the only call.
    keyboardHandlerUnregister(fake::key_handler);
    palvohook_key_down(0x41);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    keyboardHandlerRegister(fake::key_handler);
    palvohook_key_up(0x41);
    ASSERT_EQ(palvohook_wait_keys_delivered(2000), 1);
    const auto calls = fake::keys().recorded();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].is_up, 1);
}

} // namespace
