#pragma once
// The worker channel for tests. COMMANDS takes a sending end only once per
// process, so the first test that uses this stores the sender of one channel
// for the whole test executable and every test reads what was sent from its
// receiving end. Draining lowers PENDING_COMMANDS as the worker would after
// handling the messages, so later tests see the count they started with.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "plugin/channel.h"
#include "plugin/worker.h"

class WorkerChannel {
public:
    // The one instance; false `stored` when COMMANDS already held another sender.
    static WorkerChannel& instance() {
        static WorkerChannel channel;
        return channel;
    }

    bool stored() const { return stored_; }

    // Every message sent so far and not yet taken, in order.
    std::vector<WorkerMessage> drain() {
        std::vector<WorkerMessage> messages;
        WorkerMessage message;
        while (receiver_.receive(message, std::chrono::milliseconds(0)) == ReceiveStatus::item)
            messages.push_back(std::move(message));
        PENDING_COMMANDS.fetch_sub(static_cast<std::uint32_t>(messages.size()));
        return messages;
    }

private:
    WorkerChannel() : WorkerChannel(make_channel<WorkerMessage>()) {}
    explicit WorkerChannel(std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel)
        : receiver_(std::move(channel.second)) {
        stored_ = store_commands(channel.first);
    }

    Receiver<WorkerMessage> receiver_;
    bool stored_ = false;
};

// A test fixture that opens the channel and starts each test with it empty.
class WorkerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WorkerChannel::instance().stored())
            GTEST_SKIP() << "COMMANDS already holds a sender that is not the test channel's";
        WorkerChannel::instance().drain();
    }

    static std::vector<WorkerMessage> sent() { return WorkerChannel::instance().drain(); }
};

// The messages by name ("Reload", "SaveMemory", "CountFolder", "LoadLogo"), for comparisons.
inline std::vector<std::string> message_names(const std::vector<WorkerMessage>& messages) {
    static const char* const NAMES[] = {"Reload", "SaveMemory", "CountFolder", "LoadLogo"};
    static_assert(std::size(NAMES) == std::variant_size_v<WorkerMessage>);
    std::vector<std::string> names;
    for (const WorkerMessage& message : messages) names.emplace_back(NAMES[message.index()]);
    return names;
}
