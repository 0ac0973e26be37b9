#pragma once
// The worker thread: all slow work, asked for by messages through one channel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "plugin/channel.h"

namespace worker_message {
struct Reload {};
struct SaveMemory {};
struct CountFolder {
    std::filesystem::path folder;
};
struct LoadLogo {
    std::uint64_t hash = 0;
};
} // namespace worker_message

using WorkerMessage = std::variant<worker_message::Reload, worker_message::SaveMemory, worker_message::CountFolder,
                                   worker_message::LoadLogo>;

// PENDING_COMMANDS: messages sent and not yet handled to the end.
extern std::atomic<std::uint32_t> PENDING_COMMANDS;

// COMMANDS: stores the sending end once; later calls keep the first. True when stored.
bool store_commands(const Sender<WorkerMessage>& sender);
bool commands_ready();
// The one way to send: only when COMMANDS holds a sender, raise PENDING_COMMANDS and send.
void send_worker_message(WorkerMessage message);

// The worker thread's body; lowers LIVE_THREADS as its last action.
void run_worker(Receiver<WorkerMessage> receiver);

// True when STOP is set or another message waits behind the one in work.
bool scan_cancelled();
// The last stored folder count when it is for this folder.
std::optional<std::uint64_t> scan_result_for(const std::filesystem::path& folder);
// Paths equal component by component (separators and a trailing one do not matter; case does).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
