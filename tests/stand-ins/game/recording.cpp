// Finding a station's audio in what the car recorded.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <unordered_map>

#include "game_world.h"

namespace standin_game {
namespace {

// A view of interleaved stereo: frame f is samples 2f and 2f + 1. It holds a reference, so the
// vector must outlive it. An odd last sample is not counted, and left() and right() check no
// bounds, so f must stay below count().
struct Frames {
    const std::vector<std::int16_t>& samples;
    std::uint64_t count() const { return samples.size() / 2; }
    std::int16_t left(std::uint64_t f) const { return samples[2 * f]; }
    std::int16_t right(std::uint64_t f) const { return samples[2 * f + 1]; }
    bool silent(std::uint64_t f) const { return left(f) == 0 && right(f) == 0; }
};

bool near(std::int16_t a, std::int16_t b, int tolerance) {
    return std::abs(int{a} - int{b}) <= tolerance;
}

// Reference frames by their samples, coarse enough that a frame within the
// tolerance lies in the same bucket or a neighbouring one.
class Index {
public:
    // The shift makes a bucket wider than the tolerance: tolerance 4 gives shift 3, so buckets of
    // 8 values. Silent reference frames are left out, so a stretch cannot start on one, though it
    // may run through them.
    Index(const Frames& reference, int tolerance)
        : shift_(static_cast<unsigned>(std::bit_width(static_cast<unsigned>(tolerance)))), tolerance_(tolerance) {
        for (std::uint64_t f = 0; f < reference.count(); ++f)
            if (!reference.silent(f)) buckets_[key(bucket(reference.left(f)), bucket(reference.right(f)))].push_back(f);
    }
    // Collects up to nine buckets, unsorted. Some frames in them can lie outside the tolerance, so
    // the caller still has to compare samples.
    std::vector<std::uint64_t> candidates(std::int16_t left, std::int16_t right) const {
        std::vector<std::uint64_t> found;
        const int reach = tolerance_ == 0 ? 0 : 1;
        const int l = static_cast<int>(bucket(left));
        const int r = static_cast<int>(bucket(right));
        for (int dl = -reach; dl <= reach; ++dl)
            for (int dr = -reach; dr <= reach; ++dr) {
                if (l + dl < 0 || r + dr < 0) continue;
                const auto it = buckets_.find(key(static_cast<unsigned>(l + dl), static_cast<unsigned>(r + dr)));
                if (it != buckets_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
            }
        return found;
    }

private:
    // Adding 32768 moves the sample to 0..65535 before the shift. With shift 3, samples 100 and
    // 104 fall in the neighbouring buckets 4108 and 4109.
    unsigned bucket(std::int16_t sample) const { return static_cast<unsigned>(sample + 32768) >> shift_; }
    static std::uint32_t key(unsigned left, unsigned right) { return left << 16 | right; }
    unsigned shift_;
    int tolerance_;
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> buckets_;
};

} // namespace

RecordingMatch find_in_recording(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& reference,
                                 int tolerance, std::uint64_t min_frames) {
    const Frames rec{recording};
    const Frames ref{reference};
    tolerance = std::clamp(tolerance, 0, 0x3FFF);
    // With a minimum of 0 a candidate would pass without being compared, and a stretch of length 0
    // would leave i in place forever.
    min_frames = std::max<std::uint64_t>(min_frames, 1);
    const Index index(ref, tolerance);
    const auto matches = [&](std::uint64_t r, std::uint64_t f) {
        return near(rec.left(r), ref.left(f), tolerance) && near(rec.right(r), ref.right(f), tolerance);
    };
    RecordingMatch result;
    std::uint64_t i = 0;
    while (i < rec.count()) {
        if (rec.silent(i)) {
            ++result.silent_frames;
            ++i;
            continue;
        }
        // Where the reference would be now, had the recording gone on with
        // the last stretch: the nearest places first, the later of two as
        // near. (A new track goes on further, or plays a little of what the
        // old one had in its ring again.)
        const std::uint64_t expected = result.stretches.empty()
                                           ? 0
                                           : result.stretches.back().reference_frame + (i - result.stretches.back().recording_frame);
        std::vector<std::uint64_t> candidates = index.candidates(rec.left(i), rec.right(i));
        // Twice the distance, plus one for places behind, so no two places tie. With 5310 expected
        // the order is 5310, 5311, 5309, 5312, 5308.
        const auto rank = [&](std::uint64_t f) { return f >= expected ? 2 * (f - expected) : 2 * (expected - f) + 1; };
        std::sort(candidates.begin(), candidates.end(), [&](std::uint64_t a, std::uint64_t b) { return rank(a) < rank(b); });
        std::optional<std::uint64_t> start;
        for (const std::uint64_t f : candidates) {
            // The comparison below reads min_frames frames on both sides without bounds checks.
            // Sound in the last frames of the recording, too short for a new stretch, therefore
            // counts as unmatched.
            if (f + min_frames > ref.count() || i + min_frames > rec.count()) continue;
            std::uint64_t k = 0;
            while (k < min_frames && matches(i + k, f + k)) ++k;
            if (k == min_frames) {
                start = f;
                break;
            }
        }
        if (!start) {
            ++result.unmatched_frames;
            ++i;
            continue;
        }
        // The first min_frames frames are already compared, so the stretch grows from there.
        // Silent frames inside it count as matched, not as silent.
        std::uint64_t k = min_frames;
        while (i + k < rec.count() && *start + k < ref.count() && matches(i + k, *start + k)) ++k;
        result.stretches.push_back({i, *start, k});
        result.matched_frames += k;
        i += k;
    }
    return result;
}

} // namespace standin_game
