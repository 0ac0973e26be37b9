#pragma once
// The radio layer's tests: the game layer's fixture, with the station blocks
// of earlier tests (whose games are gone) put out of the way.
#include <cstdint>
#include <string>
#include <vector>

#include "game_fixture.h"

namespace radio_test {

using kesh_test::peek;
using kesh_test::poke;

class RadioTest : public kesh_test::GameTest {
protected:
    void SetUp() override;
    // A new game image for the rest of the test.
    void start_game(const standin_game::ImageOptions& options);
    // The station blocks made since the test's game was made, in registry order.
    std::vector<std::uint64_t> new_blocks() const;
    // The log lines that begin with `start`.
    static std::vector<std::string> log_lines_starting(const std::string& start);

    std::size_t first_block_ = 0;

private:
    void retire_earlier_blocks();
};

// n plain game stations (templates) with order numbers 100, 200, ...
std::vector<standin_game::GameStationSpec> plain_stations(std::size_t n);

} // namespace radio_test
