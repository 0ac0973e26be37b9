#pragma once
// The real worker thread on a channel of its own, for tests and benchmarks:
// messages go in as every sender sends them (counted in PENDING_COMMANDS), and
// dropping the one sender ends the worker.
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/channel.h"
#include "plugin/state.h"
#include "plugin/worker.h"

class WorkerThread {
public:
    // With `reload_first` a Reload is queued before the thread starts, as at start-up.
    explicit WorkerThread(bool reload_first = false)
        : WorkerThread(reload_first ? std::vector<WorkerMessage>{worker_message::Reload{}}
                                    : std::vector<WorkerMessage>{}) {}
    // These messages are queued before the thread starts: the worker finds them all waiting.
    explicit WorkerThread(std::vector<WorkerMessage> first) {
        auto [sender, receiver] = make_channel<WorkerMessage>();
        sender_.emplace(std::move(sender));
        for (WorkerMessage& message : first) send(std::move(message));
        LIVE_THREADS.fetch_add(1);
        thread_ = std::thread(run_worker, std::move(receiver));
    }
    ~WorkerThread() { finish(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void send(WorkerMessage message) {
        PENDING_COMMANDS.fetch_add(1);
        (void)sender_->send(std::move(message));
    }
    std::thread::id id() const { return thread_.get_id(); }
    void finish() {
        sender_.reset();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::optional<Sender<WorkerMessage>> sender_;
    std::thread thread_;
};
