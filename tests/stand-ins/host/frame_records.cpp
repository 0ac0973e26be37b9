#include "frame_records.h"

#include <mutex>
#include <utility>
#include <vector>

#include "script_thread.h"

namespace palvohook {
namespace {

struct FrameCalls {
    std::vector<DrawCall> draws;
    std::vector<std::uint32_t> blocks;
};

struct FrameRecords {
    std::mutex lock;
    std::uint64_t current_frame = 0;
    FrameCalls current;
    FrameCalls completed;
};

FrameRecords& records() {
    static FrameRecords* value = new FrameRecords;
    return *value;
}

// Brings the groups up to `frame`: the current group becomes the completed
// one when `frame` follows it directly; frames in between had no calls. A
// frame read before another thread moved the groups on counts as current.
void move_to(FrameRecords& r, std::uint64_t frame) {
    if (frame <= r.current_frame) return;
    r.completed = frame == r.current_frame + 1 ? std::move(r.current) : FrameCalls{};
    r.current = {};
    r.current_frame = frame;
}

// The frame is read before the records' lock is taken: the two locks never nest.
template <typename Body>
auto with_group(int which, Body&& body) {
    const std::uint64_t frame = current_frame();
    FrameRecords& r = records();
    std::lock_guard guard(r.lock);
    move_to(r, frame);
    return body(which == PALVOHOOK_COMPLETED_FRAME ? r.completed : r.current);
}

bool known(int which) {
    return which == PALVOHOOK_CURRENT_FRAME || which == PALVOHOOK_COMPLETED_FRAME;
}

} // namespace

void record_draw(const DrawCall& call) {
    with_group(PALVOHOOK_CURRENT_FRAME, [&](FrameCalls& group) { group.draws.push_back(call); });
}

void record_block(std::uint32_t what) {
    with_group(PALVOHOOK_CURRENT_FRAME, [&](FrameCalls& group) { group.blocks.push_back(what); });
}

std::size_t draw_count(int frame) {
    if (!known(frame)) return 0;
    return with_group(frame, [](const FrameCalls& group) { return group.draws.size(); });
}

std::optional<DrawCall> draw_call(int frame, std::size_t index) {
    if (!known(frame)) return std::nullopt;
    return with_group(frame, [&](const FrameCalls& group) -> std::optional<DrawCall> {
        if (index >= group.draws.size()) return std::nullopt;
        return group.draws[index];
    });
}

std::size_t block_count(int frame) {
    if (!known(frame)) return 0;
    return with_group(frame, [](const FrameCalls& group) { return group.blocks.size(); });
}

std::optional<std::uint32_t> block_value(int frame, std::size_t index) {
    if (!known(frame)) return std::nullopt;
    return with_group(frame, [&](const FrameCalls& group) -> std::optional<std::uint32_t> {
        if (index >= group.blocks.size()) return std::nullopt;
        return group.blocks[index];
    });
}

void reset_frame_records() {
    const std::uint64_t frame = current_frame();
    FrameRecords& r = records();
    std::lock_guard guard(r.lock);
    r.current = {};
    r.completed = {};
    r.current_frame = frame;
}

} // namespace palvohook
