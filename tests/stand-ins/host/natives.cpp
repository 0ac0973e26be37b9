/*
 * Assembles script calls piece by piece and answers them from a table the test fills. native_init
 * replaces the pending call, native_push adds to it, and native_call takes it, records it and
 * looks up its hash. There is one pending call for all threads, so the mutex guards each step but
 * does not keep two threads' sequences apart.
 */
#include "natives.h"

#include <map>
#include <mutex>
#include <utility>

namespace palvohook {
namespace {

struct Answer {
    PalvohookNative function = nullptr;
    void* user = nullptr;
};

struct Natives {
    std::mutex lock;
    std::map<std::uint64_t, Answer> table;
    NativeCall pending; // pushes before any nativeInit go to hash 0
    std::vector<NativeCall> calls;
};

// Allocated once and never deleted, so it stays usable for threads still running while the process
// shuts down.
Natives& natives() {
    static Natives* value = new Natives;
    return *value;
}

} // namespace

void native_init(std::uint64_t hash) {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    n.pending = {hash, {}};
}

void native_push(std::uint64_t value) {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    n.pending.args.push_back(value);
}

std::uint64_t* native_call() {
    Natives& n = natives();
    NativeCall call;
    Answer answer;
    {
        std::lock_guard guard(n.lock);
        // Taking the pending call leaves hash 0 with no arguments, so a second call without
        // native_init is recorded as that. A hash missing from the table is recorded too.
        call = std::exchange(n.pending, NativeCall{});
        n.calls.push_back(call);
        if (const auto at = n.table.find(call.hash); at != n.table.end()) answer = at->second;
    }
    // Outside the lock: the test's function may read the record itself.
    if (answer.function == nullptr) return nullptr;
    return answer.function(call.hash, call.args.data(), call.args.size(), answer.user);
}

void set_native(std::uint64_t hash, PalvohookNative function, void* user) {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    if (function == nullptr)
        n.table.erase(hash);
    else
        n.table[hash] = {function, user};
}

std::size_t native_call_count() {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    return n.calls.size();
}

std::optional<NativeCall> native_call_at(std::size_t index) {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    if (index >= n.calls.size()) return std::nullopt;
    return n.calls[index];
}

void reset_natives() {
    Natives& n = natives();
    std::lock_guard guard(n.lock);
    n.table.clear();
    n.pending = {};
    n.calls.clear();
}

} // namespace palvohook
