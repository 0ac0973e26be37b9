// Finding a station's audio in the car's recording.
#include <random>

#include "game_fixture.h"

namespace standin_game {
namespace {

using testing::all_problems;

// Noise that never repeats within a test.
std::vector<std::int16_t> noise(std::size_t frames, unsigned seed = 7) {
    // The seed is fixed, so a run can be repeated with the same samples, and a different seed
    // gives audio that the reference does not hold. Two samples are made for each frame, left then
    // right.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<std::int16_t> samples(2 * frames);
    for (std::int16_t& s : samples) s = static_cast<std::int16_t>(sample(random));
    return samples;
}

// Positions and counts are in frames, while the vector holds two interleaved samples per frame,
// hence the factor of two: from 1000 with count 4000 copies samples 2000 to 9999. Nothing checks
// the range, so from + count must not pass the end of the samples.
std::vector<std::int16_t> frames_of(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
    return {samples.begin() + 2 * from, samples.begin() + 2 * (from + count)};
}

void append(std::vector<std::int16_t>& to, const std::vector<std::int16_t>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(FindInRecording, StretchesOfTheReferenceWithGapsBetween) {
    const std::vector<std::int16_t> reference = noise(20000);
    std::vector<std::int16_t> nudged = frames_of(reference, 1000, 4000);
    // Every third sample moves by one: index 0 goes down, 3 goes up, 6 goes down. Two of every
    // three frames are touched, so with tolerance 0 no two frames in a row match and all 4000
    // count as unmatched. The noise stays within 20000 either way, so the step cannot overflow.
    for (std::size_t i = 0; i < nudged.size(); i += 3) nudged[i] = static_cast<std::int16_t>(nudged[i] + (i % 2 ? 1 : -1));
    std::vector<std::int16_t> replaced = frames_of(reference, 1000, 2000);
    append(replaced, std::vector<std::int16_t>(2 * 500, 0)); // the new track starts with an empty ring
    append(replaced, frames_of(reference, 3500, 2500));       // and plays what the station plays now
    // The foreign noise takes the place of 300 reference frames, so the audio resumes at 1000 +
    // 2000 + 300 = 3300, in step with the recording. Unlike the zeros above, these frames must
    // count as unmatched and not as silent.
    std::vector<std::int16_t> wrong = frames_of(reference, 1000, 2000);
    append(wrong, noise(300, 99));
    append(wrong, frames_of(reference, 3300, 1000));

    struct Case {
        const char* name;
        std::vector<std::int16_t> recording;
        int tolerance;
        std::vector<MatchedStretch> stretches;
        std::uint64_t silent;
        std::uint64_t unmatched;
    };
    // A stretch reads as start in the recording, start in the reference, length. For the new track
    // the second one starts at 2000 + 500 = 2500 in the recording and at 3500 in the reference.
    const Case cases[] = {
        {"exact", frames_of(reference, 1000, 4000), 0, {{0, 1000, 4000}}, 0, 0},
        {"off by one, exact", nudged, 0, {}, 0, 4000},
        {"off by one, within one", nudged, 1, {{0, 1000, 4000}}, 0, 0},
        {"a new track", replaced, 0, {{0, 1000, 2000}, {2500, 3500, 2500}}, 500, 0},
        {"other audio between", wrong, 0, {{0, 1000, 2000}, {2300, 3300, 1000}}, 0, 300},
        {"nothing of it", noise(1000, 5), 1, {}, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingMatch match = find_in_recording(c.recording, reference, c.tolerance);
        EXPECT_EQ(match.stretches, c.stretches);
        EXPECT_EQ(match.silent_frames, c.silent);
        EXPECT_EQ(match.unmatched_frames, c.unmatched);
        std::uint64_t matched = 0;
        // The total is derived from the expected stretches, so the table need not repeat it: 2000
        // + 2500 = 4500 for the new track, which with 500 silent frames makes up the whole
        // recording of 5000.
        for (const MatchedStretch& s : c.stretches) matched += s.frames;
        EXPECT_EQ(match.matched_frames, matched);
    }
}

TEST(FindInRecording, APeriodicReferenceGoesOnWhereTheRecordingWent) {
    // Every 1000 frames the same: the place after the gap is the live one.
    std::vector<std::int16_t> reference;
    for (std::uint64_t f = 0; f < 10000; ++f) {
        reference.push_back(testing::pattern_left(f));
        reference.push_back(static_cast<std::int16_t>(-testing::pattern_left(f)));
    }
    // After 1500 frames and a gap of 700 the recording is at 2200. The same audio also stands at
    // 200, 1200, 3200 and so on, so only the distance covered since the last stretch can tell
    // which place is meant.
    std::vector<std::int16_t> recording = frames_of(reference, 0, 1500);
    append(recording, std::vector<std::int16_t>(2 * 700, 0));
    append(recording, frames_of(reference, 2200, 3000));
    const RecordingMatch match = find_in_recording(recording, reference);
    EXPECT_EQ(match.stretches, (std::vector<MatchedStretch>{{0, 0, 1500}, {2200, 2200, 3000}}));
}

TEST(FindInRecording, ANewTrackThatPlaysALittleAgainIsFoundThereNotAtTheSongsNextPlay) {
    // The station plays the same song twice; after a drop the new track
    // starts 300 frames before where the old one was taken off.
    const std::vector<std::int16_t> song = noise(3000, 11);
    std::vector<std::int16_t> reference = song;
    append(reference, noise(4000, 12));
    append(reference, song);
    std::vector<std::int16_t> recording = frames_of(reference, 0, 1500);
    append(recording, std::vector<std::int16_t>(2 * 200, 0));
    // The recording is at 1700 here, but its audio comes from 1400, 300 frames behind the place in
    // step. The same frames stand again at 7000 + 1400 = 8400, in the second play, and the nearer
    // place must win.
    append(recording, frames_of(reference, 1400, 1000));
    const RecordingMatch match = find_in_recording(recording, reference);
    EXPECT_EQ(match.stretches, (std::vector<MatchedStretch>{{0, 0, 1500}, {1700, 1400, 1000}}));
}

class CarRecording : public testing::GameTest {};

TEST_F(CarRecording, TheRingsAudioIsFoundWholeAcrossItsWrapArounds) {
    tuned_block();
    // The result is dropped on purpose: the recording compared below is what the next take
    // returns, after 150 runs of 960 frames, which is 144000 frames.
    take_car_audio();
    for (int frame = 0; frame < 150; ++frame) run_game_frame(960); // 3 s: six times round the ring
    const std::vector<std::int16_t> recording = joined_samples(take_car_audio());
    std::vector<std::int16_t> reference;
    for (std::uint64_t f = 0; f < 200000; ++f) {
        reference.push_back(testing::pattern_left(f));
        reference.push_back(static_cast<std::int16_t>(-testing::pattern_left(f)));
    }
    const RecordingMatch match = find_in_recording(recording, reference);
    // One stretch over all 144000 frames means that no frame was lost, doubled or silenced where
    // the ring wraps. The reference is longer, at 200000 frames, so its end cannot cut the match
    // short.
    EXPECT_EQ(match.stretches, (std::vector<MatchedStretch>{{0, 0, 144000}}));
    EXPECT_EQ(match.unmatched_frames, 0u);
    EXPECT_TRUE(game_problems().empty()) << all_problems();
}

} // namespace
} // namespace standin_game
