// The apply: the game's list made to agree with the radio state, against
// the stand-in game with the plug-in's real station blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/palvohook_control.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/radio.h"
#include "kesh/radio_list.h"
#include "logo.h"
#include "platform/platform.h"
#include "radio_fixture.h"

namespace {

using radio_test::peek;
using radio_test::poke;
using standin_game::radio_list;
using standin_game::radio_manager;

// Tests work on the radio state's wanted stations and compare the game's list after an apply. The
// helpers read the blocks directly, so they see what the game sees.
class RadioApply : public radio_test::RadioTest {
protected:
    // Every call draws new ids, so a second call gives stations that are all different from the
    // first, even though the names repeat.
    std::vector<StationInfo> wanted(std::size_t n, std::optional<std::uint64_t> logo = std::nullopt) {
        std::vector<StationInfo> infos;
        for (std::size_t k = 0; k < n; ++k) infos.push_back({logo, "Ours " + std::to_string(k), fresh_station_id()});
        return infos;
    }
    // The apply, then the game's next frame (it takes a changed list and gives new stations their slot value).
    void apply_and_frame() {
        // The order matters to the tests: what the game does in this frame is seen only by the
        // next apply.
        radio.apply();
        standin_game::run_game_frame(0);
    }
    // An entry is ours when the plug-in's registry knows it. The order of the game's list is kept.
    static std::vector<std::uint64_t> listed_ours() {
        std::vector<std::uint64_t> ours;
        for (const std::uint64_t entry : radio_list())
            if (station_block_index(entry)) ours.push_back(entry);
        return ours;
    }
    static std::uint32_t id_of(std::uint64_t block) { return peek<std::uint32_t>(block + block_field::STATION_ID); }
    static std::uint32_t order_of(std::uint64_t block) { return peek<std::uint32_t>(block + block_field::ORDER); }
    // A negative position means the emitter has not been started.
    static bool plays(std::uint64_t block) { return peek<double>(block + block_field::EMITTER_POSITION) >= 0.0; }
};

// The list holds at most 255 stations, so beside the game's 200 only 55 of the 100 wanted ones
// find room.
TEST_F(RadioApply, FillsTheRoomBesideTwoHundredGameStations) {
    standin_game::ImageOptions options;
    options.stations = radio_test::plain_stations(200);
    start_game(options);
    const std::vector<std::uint64_t> game = radio_list();
    radio.set_infos(wanted(100), -3.0f);

    apply_and_frame(); // the first station, which the game then gives its slot value
    EXPECT_FALSE(radio.applied);
    // Leaves only the second apply's lines in the log.
    palvohook_reset();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"55 stations on the radio beside the game's 200, listed true"});

    const std::vector<std::uint64_t> list = radio_list();
    ASSERT_EQ(list.size(), 255u);
    // The game's own stations stay at the front, unchanged and in their order.
    EXPECT_EQ(std::vector<std::uint64_t>(list.begin(), list.begin() + 200), game);
    // The highest order value among the game's 200 stations. Ours follow in steps of 1000: 21000
    // for the first, 75000 for the fifty-fifth.
    const std::uint32_t highest = 100 * 200;
    for (std::size_t k = 0; k < 55; ++k) {
        SCOPED_TRACE(k);
        const std::uint64_t block = list[200 + k];
        EXPECT_EQ(id_of(block), radio.infos[k].id) << "in the order of the infos";
        EXPECT_EQ(order_of(block), highest + 1000 * (k + 1));
        EXPECT_TRUE(plays(block));
        EXPECT_EQ(standin_game::station_name(radio.infos[k].id), radio.infos[k].name);
    }
    EXPECT_EQ(new_blocks().size(), 55u) << "the first block was reused, not made again";
    // The last station on the wheel is the fifty-fifth wanted one, so the rest were left out from
    // the end.
    EXPECT_EQ(standin_game::wheel().back().id, radio.infos[54].id);
}

// The kept station takes a place too: 250 + 1 leaves 4 of the 255, 253 + 1 leaves 1, and 254 + 1
// leaves none.
TEST_F(RadioApply, TheRoomIsWhatTheGamesAndTheKeptStationsLeave) {
    struct Case {
        std::size_t game;
        std::size_t wanted;
        std::size_t added;
    };
    // One of ours is kept (tuned in, no longer wanted) beside the game's stations.
    for (const Case c : {Case{250, 10, 4}, Case{253, 5, 1}, Case{254, 5, 0}}) {
        SCOPED_TRACE(c.game);
        standin_game::ImageOptions options;
        options.stations = radio_test::plain_stations(c.game);
        start_game(options);
        const std::vector<StationInfo> first = wanted(1);
        radio.set_infos(first, -3.0f);
        apply_and_frame();
        ASSERT_EQ(listed_ours().size(), 1u);
        // Being tuned in is what keeps this station on the list once it is no longer wanted.
        tune_and_run(listed_ours()[0]);

        // None of these ids is the kept station's, so all of them compete for the room that is
        // left.
        radio.set_infos(wanted(c.wanted), -3.0f);
        // One apply is enough here, because the kept station already has a slot value that the new
        // ones can take.
        apply_and_frame();
        EXPECT_EQ(listed_ours().size(), 1 + c.added);
        EXPECT_FALSE(radio.applied) << "a kept station keeps the apply going";
        EXPECT_EQ(standin_game::tuned_station(), listed_ours()[0]);
    }
}

// New stations need a slot value to start, and the game hands it out only to a station on its
// list. So the first one goes on alone, and the others follow with its value.
TEST_F(RadioApply, WithoutASlotValueOneStationAtATime) {
    radio.set_infos(wanted(3), -3.0f);
    radio.apply();
    EXPECT_EQ(listed_ours().size(), 1u);
    EXPECT_FALSE(radio.applied);
    // Until the game has taken the first, every apply keeps to that one.
    radio.apply();
    EXPECT_EQ(listed_ours().size(), 1u);
    EXPECT_FALSE(radio.applied);
    // The second apply found the block of the first again by its id and did not make another.
    EXPECT_EQ(new_blocks().size(), 1u);

    standin_game::run_game_frame(0);
    // The frame has given the first station its value, which the next apply passes on to the other
    // two.
    ASSERT_EQ(peek<std::uint16_t>(listed_ours()[0] + block_field::SLOT_VALUE), 5);
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    const std::vector<std::uint64_t> ours = listed_ours();
    ASSERT_EQ(ours.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(id_of(ours[k]), radio.infos[k].id);
        EXPECT_EQ(peek<std::uint16_t>(ours[k] + block_field::SLOT_VALUE), 5) << "the slot value of the first";
        EXPECT_TRUE(plays(ours[k]));
    }
    // The line is logged once, by the apply that held, and not by the two before it.
    EXPECT_EQ(log_lines_starting("3 stations on the radio beside the game's 8, listed true").size(), 1u);
}

// An apply counts as done only when every wanted station plays, so the script keeps calling it
// until the game has caught up.
TEST_F(RadioApply, AStationThatDoesNotPlayKeepsTheApplyGoing) {
    radio.set_infos(wanted(1), -3.0f);
    radio.apply();
    ASSERT_EQ(listed_ours().size(), 1u);
    EXPECT_FALSE(plays(listed_ours()[0])) << "without a slot value the emitter cannot start";
    EXPECT_FALSE(radio.applied);
    EXPECT_TRUE(log_lines().empty());
    // The apply runs before the frame inside this call. It still finds no slot value, and the one
    // the frame then gives is used by the next call.
    apply_and_frame();
    EXPECT_FALSE(radio.applied) << "the game had not taken it yet at that apply";
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    EXPECT_TRUE(plays(listed_ours()[0]));
}

// A block that leaves the list stays in the registry with its slot value, so later stations need
// not wait for the game to give one.
TEST_F(RadioApply, TheSlotValueOfABlockOffTheListServesTheNextStations) {
    radio.set_infos(wanted(1), -3.0f);
    apply_and_frame();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);
    const std::uint64_t first = listed_ours().at(0);
    radio.set_infos({}, -3.0f);
    apply_and_frame();
    ASSERT_TRUE(listed_ours().empty());
    ASSERT_EQ(peek<std::uint16_t>(first + block_field::SLOT_VALUE), 5);

    radio.set_infos(wanted(3), -3.0f);
    // No frame is run between this apply and the checks: the value of the old block has to be
    // enough.
    radio.apply();
    EXPECT_EQ(listed_ours().size(), 3u) << "all at once";
    EXPECT_TRUE(radio.applied);
}

// A station that is no longer wanted goes at once when idle. While the car is tuned to it, it
// stays with its display entry and the apply stays open.
TEST_F(RadioApply, AStationNoLongerWantedLeavesUnlessTheGameIsBusyWithIt) {
    std::vector<StationInfo> infos = wanted(3);
    radio.set_infos({infos[0], infos[1]}, -3.0f);
    // Twice, because the first apply adds a single station and the second one the rest.
    apply_and_frame();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);
    const std::vector<std::uint64_t> before = listed_ours();
    ASSERT_EQ(before.size(), 2u);
    const std::uint64_t o1 = before[0], o2 = before[1];

    // o1 idle and unwanted, o3 new: the list keeps o2 in place and takes o3 behind it.
    radio.set_infos({infos[1], infos[2]}, -3.0f);
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    const std::vector<std::uint64_t> after = listed_ours();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], o2);
    EXPECT_EQ(id_of(after[1]), infos[2].id);
    // The default game has 8 stations with 800 as the highest order. As second wanted station o2
    // had 2800; now that it is first it has 1800.
    EXPECT_EQ(order_of(o2), 800u + 1000) << "o2 is now the first wanted station";
    EXPECT_FALSE(standin_game::station_name(infos[0].id)) << "o1's display entry went with it";
    // The game's 8 and two of ours: o1's place was given up.
    EXPECT_EQ(radio_list().size(), 10u);

    // The car tuned to o2, which is then no longer wanted: it stays with its entry, and the apply does not hold.
    tune_and_run(o2);
    radio.set_infos({infos[2]}, -3.0f);
    apply_and_frame();
    EXPECT_FALSE(radio.applied);
    // The kept station holds its place in front of the wanted one.
    EXPECT_EQ(listed_ours(), (std::vector<std::uint64_t>{o2, after[1]}));
    EXPECT_EQ(standin_game::station_name(infos[1].id), infos[1].name);
    // Tuned away, it goes on the next apply.
    tune_and_run(standin_game::game_stations()[3]);
    // Only this apply takes o2 off. The one before it ran while the car was still tuned there.
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    EXPECT_EQ(listed_ours(), std::vector<std::uint64_t>{after[1]});
    EXPECT_FALSE(standin_game::station_name(infos[1].id));
    const std::vector<std::uint64_t> last = radio_list();
    // Counted in the raw list, so that o1 would be found in any place.
    EXPECT_EQ(std::count(last.begin(), last.end(), o1), 0);
}

// A failure in the middle leaves the stations already on the list alone and the apply open, so a
// later one can carry on from there.
TEST_F(RadioApply, AStationThatCannotBePreparedEndsTheAdding) {
    std::vector<StationInfo> infos = wanted(3);
    radio.set_infos({infos[0]}, -3.0f);
    apply_and_frame();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);

    // The fault is set only after one station is on the radio with its slot value. Otherwise the
    // apply would stop after the first station for want of that value, and the refusal would not
    // be what ended it.
    standin_game::GameFaults faults;
    faults.refuse_endless_track = true;
    standin_game::set_game_faults(faults);
    palvohook_reset();
    radio.set_infos(infos, -3.0f);
    apply_and_frame();
    EXPECT_FALSE(radio.applied);
    EXPECT_EQ(listed_ours().size(), 1u) << "the first, renewed; the second refused, the third not tried";
    EXPECT_EQ(log_lines(), std::vector<std::string>{"the game refused the endless track: no station added"});

    standin_game::set_game_faults({});
    // With the fault gone, a single apply adds the two that were missing.
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    EXPECT_EQ(listed_ours().size(), 3u);
}

// When the manager is missing or its counts do not agree, the apply gives up before it makes a
// block or writes to the list.
TEST_F(RadioApply, NoManagerOrAnUnexpectedListChangesNothing) {
    radio.set_infos(wanted(2), -3.0f);
    standin_game::GameFaults faults;
    faults.manager = standin_game::ManagerPointer::none;
    standin_game::set_game_faults(faults);
    radio.apply();
    EXPECT_FALSE(radio.applied);
    standin_game::set_game_faults({});

    // The default game lists 8 stations, so 9 on the wheel contradicts the list.
    poke<std::uint32_t>(radio_manager() + manager_field::WHEEL, 9);
    radio.apply();
    EXPECT_FALSE(radio.applied);
    // The apply without a manager logged nothing: the only line comes from the second one.
    EXPECT_EQ(log_lines(), std::vector<std::string>{"unexpected radio list: 8 stations, 9 on the wheel"});
    EXPECT_TRUE(new_blocks().empty());
    EXPECT_EQ(radio_list().size(), 8u);
}

// The way back after a drop: the hook raises REAPPLY_RADIO, the script opens the apply again, and
// the apply restarts the emitter of the same block.
TEST_F(RadioApply, ADroppedTrackIsGivenBackOnTheNextApply) {
    radio.set_infos(wanted(1), -3.0f);
    apply_and_frame();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);
    const std::uint64_t block = listed_ours().at(0);
    tune_and_run(block);
    ASSERT_TRUE(standin_game::track_of(block));

    standin_game::request_track_drop(block);
    standin_game::run_game_frame(480);
    // Reads the flag and clears it in one step.
    EXPECT_TRUE(REAPPLY_RADIO.exchange(false));
    EXPECT_FALSE(plays(block));
    radio.applied = false; // what the script main does with REAPPLY_RADIO
    apply_and_frame();
    EXPECT_TRUE(radio.applied);
    EXPECT_TRUE(plays(block));
    // The apply only starts the emitter; the track itself is made by the hooks while a frame runs.
    standin_game::run_game_frame(480);
    EXPECT_TRUE(standin_game::track_of(block)) << "the tuned station plays again";
}

TEST_F(RadioApply, TheDisplayEntriesCarryTheLogosTheGameKnows) {
    constexpr std::uint64_t LOGO = 0x10C0;
    standin_game::ImageOptions options;
    // One of the game's own stations carries this texture, which makes LOGO known to the game.
    // LOGO + 1 is given to no station.
    options.stations[7].logo_texture = texture_name_hash(LOGO);
    start_game(options);
    std::vector<StationInfo> infos = wanted(2);
    infos[0].logo = LOGO;
    infos[1].logo = LOGO + 1;
    radio.set_infos(infos, -3.0f);
    apply_and_frame();
    apply_and_frame();
    ASSERT_TRUE(radio.applied);
    std::vector<standin_game::RadioStationView> ours;
    for (const auto& view : standin_game::radio_stations())
        if (!view.game_owned) ours.push_back(view);
    ASSERT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours[0].logo_texture, texture_name_hash(LOGO));
    EXPECT_TRUE(ours[0].logo_known);
    EXPECT_EQ(ours[1].logo_texture, 0u) << "a logo the game does not know is left out";
    EXPECT_EQ(ours[0].name, infos[0].name);

    // A display table that cannot be read whole: the stations still go on the list, and the log says so.
    std::vector<StationInfo> more = infos;
    // A third station gives the apply something to add to the display table as well as to the
    // list.
    more.push_back(wanted(1).front());
    radio.set_infos(more, -3.0f);
    const std::uint64_t table = peek<std::uint64_t>(radio_manager() + manager_field::DISPLAY_TABLE);
    // Makes the read at the table's second eight bytes come up short, so the plug-in cannot copy
    // the whole table.
    platform::set_memory_failures_for_tests({.short_read_at = table + 8});
    palvohook_reset();
    radio.apply();
    // Lifted before the frame, so that the apply alone meets the failure.
    platform::set_memory_failures_for_tests({});
    standin_game::run_game_frame(0);
    // The table pointer is untouched: a table that was not read whole must not be replaced by a
    // partial one.
    EXPECT_EQ(peek<std::uint64_t>(radio_manager() + manager_field::DISPLAY_TABLE), table);
    // The apply holds all the same, since it depends on the stations being on the list and playing
    // and not on their display entries.
    EXPECT_TRUE(radio.applied);
    EXPECT_EQ(listed_ours().size(), 3u);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"3 stations on the radio beside the game's 8, listed false"});
}

} // namespace
