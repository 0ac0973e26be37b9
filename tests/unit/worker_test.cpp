/*
 * Checks the channel that carries messages to the worker, and the small functions that decide
 * whether a message is sent, whether a folder count gives way and whether two folders are the
 * same. The channel tests each make their own channel. The tests on PENDING_COMMANDS use the
 * counter shared by the whole process, so they leave it as they found it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "plugin/channel.h"
#include "plugin/state.h"
#include "plugin/worker.h"

TEST(Channel, FirstInFirstOutAcrossSenders) {
    auto [sender, receiver] = make_channel<int>();
    // A copied sender feeds the same queue, so the order of the send calls decides the order of
    // arrival, whichever sender was used.
    const Sender<int> second = sender;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(second.send(2));
    ASSERT_TRUE(sender.send(3));
    int value = 0;
    for (const int expected : {1, 2, 3}) {
        ASSERT_EQ(receiver.receive(value, std::chrono::milliseconds(0)), ReceiveStatus::item);
        EXPECT_EQ(value, expected);
    }
    // Both senders are still alive, so an empty queue ends in a timeout and not in a disconnect.
    EXPECT_EQ(receiver.receive(value, std::chrono::milliseconds(1)), ReceiveStatus::timeout);
}

TEST(Channel, DisconnectedWhenNoSenderIsLeft) {
    auto channel = make_channel<int>();
    Receiver<int> receiver = std::move(channel.second);
    {
        // The sender is moved, not copied: a copy left in `channel` would keep the channel open,
        // and the last receive would time out instead.
        const Sender<int> sender = std::move(channel.first);
        ASSERT_TRUE(sender.send(7));
    }
    int value = 0;
    // What was sent before the last sender went is still delivered, then the end.
    EXPECT_EQ(receiver.receive(value, std::chrono::milliseconds(0)), ReceiveStatus::item);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(receiver.receive(value, std::chrono::milliseconds(1000)), ReceiveStatus::disconnected);
}

TEST(Channel, SendFailsWhenTheReceiverIsGone) {
    auto channel = make_channel<int>();
    // The receiver is moved into the block below and destroyed at its end, before the send.
    const Sender<int> sender = channel.first;
    { Receiver<int> gone = std::move(channel.second); }
    EXPECT_FALSE(sender.send(1));
}

TEST(Channel, ReceiveWakesForALateSend) {
    auto [sender, receiver] = make_channel<int>();
    std::thread late([s = sender] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.send(42);
    });
    int value = 0;
    // The limit is far above the 20 ms delay, so a slow machine still passes. EXPECT is used
    // because an early return would destroy a joinable thread, which ends the process.
    EXPECT_EQ(receiver.receive(value, std::chrono::milliseconds(5000)), ReceiveStatus::item);
    EXPECT_EQ(value, 42);
    late.join();
}

TEST(WorkerMessages, NotSentBeforeTheScriptMainStarted) {
    if (commands_ready()) GTEST_SKIP() << "another test in this process already opened the worker channel";
    const std::uint32_t before = PENDING_COMMANDS.load();
    send_worker_message(worker_message::SaveMemory{});
    // A message that is not sent must not be counted either, as no worker would lower the count
    // again.
    EXPECT_EQ(PENDING_COMMANDS.load(), before);
}

TEST(ScanResult, ACountGivesWayAsSoonAsAnotherMessageWaits) {
    ASSERT_FALSE(STOP.load());
    // PENDING_COMMANDS counts the message in work too: one is the count itself.
    const std::uint32_t before = PENDING_COMMANDS.exchange(0);
    const bool expected[] = {false, false, true, true};
    for (std::uint32_t pending = 0; pending < 4; ++pending) {
        // At 1 only the count itself is in work and it goes on; at 2 another message waits and it
        // stops.
        PENDING_COMMANDS.store(pending);
        EXPECT_EQ(scan_cancelled(), expected[pending]) << pending << " pending";
    }
    PENDING_COMMANDS.store(before);
}

TEST(ScanResult, FoldersCompareByComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Separator style, doubled separators and a trailing one make no difference, but a missing
    // root does. "Musics" shows that a shared text prefix is not enough.
    const Case cases[] = {
        {"C:\\Music", "C:\\Music\\", true},
        {"C:\\Music", "C:/Music", true},
        {"C:\\Music\\Jazz", "C:/Music//Jazz/", true},
        {"C:\\Music", "C:\\music", false}, // letter case counts
        {"C:\\Music", "C:\\Musics", false},
        {"C:\\Music", "C:\\Music\\Jazz", false},
        {"/home/a", "/home/a/", true},
        {"/home/a", "home/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_folder(std::filesystem::path(c.a), std::filesystem::path(c.b)), c.same) << c.a << " " << c.b;
}
