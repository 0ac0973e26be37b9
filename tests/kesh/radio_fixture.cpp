/*
 * Separates the station blocks a test makes from those left behind by earlier tests. Whenever a
 * game has been set up, the blocks already listed are neutralised and counted, and new_blocks
 * returns just the list entries past that count. This relies on new blocks being listed after the
 * older ones.
 */
#include "radio_fixture.h"

#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/memory.h"

namespace radio_test {

void RadioTest::SetUp() {
    GameTest::SetUp();
    retire_earlier_blocks();
}

void RadioTest::start_game(const standin_game::ImageOptions& options) {
    make_game(options);
    retire_earlier_blocks();
}

void RadioTest::retire_earlier_blocks() {
    // Blocks of earlier tests belong to games that are gone: none of them
    // gives its slot value or answers to a station id any more.
    const std::vector<std::uint64_t> earlier = list_station_blocks();
    for (const std::uint64_t block : earlier) {
        const std::uint16_t no_slot[1] = {0xFFFF};
        const std::uint32_t no_id[1] = {0};
        write_game_u16s(block + block_field::SLOT_VALUE, no_slot);
        write_game_u32s(block + block_field::STATION_ID, no_id);
    }
    first_block_ = earlier.size();
}

std::vector<std::uint64_t> RadioTest::new_blocks() const {
    const std::vector<std::uint64_t> all = list_station_blocks();
    // The clamp keeps the start iterator inside the list if the list is ever shorter than the
    // remembered count; the result is then empty.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first_block_, all.size())), all.end()};
}

std::vector<std::string> RadioTest::log_lines_starting(const std::string& start) {
    std::vector<std::string> found;
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test.
    for (const std::string& line : log_lines())
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

std::vector<standin_game::GameStationSpec> plain_stations(std::size_t n) {
    std::vector<standin_game::GameStationSpec> stations;
    for (std::size_t i = 0; i < n; ++i) {
        standin_game::GameStationSpec spec;
        spec.id = 0x6A000000u + static_cast<std::uint32_t>(i);
        spec.name = "Game " + std::to_string(i);
        spec.rank = static_cast<std::uint32_t>(i);
        // i = 0 gives id 0x6A000000, rank 0 and order 100; i = 2 gives id 0x6A000002, rank 2 and
        // order 300.
        spec.order = 100 * static_cast<std::uint32_t>(i + 1);
        stations.push_back(spec);
    }
    return stations;
}

} // namespace radio_test
