#pragma once
// Shared pieces of the station tests: clean station lists around each test,
// stations with songs, and audio whose samples name their clock frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station.h"

namespace station_test {

// Empty station lists before and after each test.
class StationListsTest : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        publish_local_stations({});
        publish_remote_stations({});
    }
};

inline std::vector<Song> make_songs(const std::vector<std::uint64_t>& durations, const std::string& prefix = "s") {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        const std::string n = std::to_string(i);
        songs.push_back(Song{"/music/" + prefix + n + ".mp3", prefix + " title " + n, prefix + " artist " + n,
                             durations[i]});
    }
    return songs;
}

inline StationRef station_with_songs(std::uint32_t id, bool local, const std::vector<std::uint64_t>& durations,
                                     std::uint64_t seed = 0, const Timeline& timeline = {}) {
    StationRef station = new_station(id, local, "station " + std::to_string(id));
    std::lock_guard guard(station->lock);
    set_songs(station->state, make_songs(durations), seed, timeline, 0);
    return station;
}

// Sample pair values that name their clock frame, never silent.
inline std::int16_t frame_left(std::uint64_t frame) {
    return static_cast<std::int16_t>(1 + frame % 30000);
}
inline std::int16_t frame_right(std::uint64_t frame) {
    return static_cast<std::int16_t>(1 + (frame / 30000) % 30000);
}
inline std::vector<std::int16_t> frames_from(std::uint64_t first, std::uint64_t count) {
    std::vector<std::int16_t> samples;
    samples.reserve(2 * count);
    for (std::uint64_t f = first; f < first + count; ++f) {
        samples.push_back(frame_left(f));
        samples.push_back(frame_right(f));
    }
    return samples;
}
// The frame a sample pair names, or none for silence.
inline std::optional<std::uint64_t> frame_of(std::int16_t left, std::int16_t right) {
    if (left == 0 && right == 0) return std::nullopt;
    return static_cast<std::uint64_t>(left - 1) + 30000 * static_cast<std::uint64_t>(right - 1);
}
// frame_of for a frame, as frame_of gives it back (the naming wraps after 9e8 frames).
inline std::uint64_t named(std::uint64_t frame) {
    return frame % 30000 + 30000 * ((frame / 30000) % 30000);
}

} // namespace station_test
