// "Tune in" of the menu on a station on the stand-in game's radio: the status
// names the station as the menu lists it, and a player on foot is told to
// get in a car.
#include <gtest/gtest.h>

#include "host/palvohook_control.h"
#include "kesh/radio.h"
#include "menu_actions.h"
#include "radio_fixture.h"

namespace {

class MenuTuneIn : public radio_test::RadioTest {
protected:
    void start_with(const standin_game::CarState& car) {
        standin_game::ImageOptions options;
        options.car = car;
        start_game(options);
        for (const std::uint64_t hash : standin_game::SCRIPT_FUNCTION_HASHES)
            palvohook_set_native(hash, standin_game::answer_native, nullptr);
    }
    // The station on the game's radio, playing.
    void station_on_radio(const StationRef& station) {
        radio.set_infos({snapshot_station_info(*station)}, 0.0f);
        radio.apply();
        standin_game::run_game_frame(0);
        radio.apply();
        ASSERT_TRUE(radio.applied);
    }
};

} // namespace

TEST_F(MenuTuneIn, TheStatusNamesTheStationAsListed) {
    struct Case {
        const char* what;
        bool own;
        bool in_car;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"an own station: its configured name", true, true, "Tuned in to Rock"},
        {"a co-op station: its own name", false, true, "Tuned in to Ann's Rock"},
        {"on foot", true, false, "Get in a car to tune in"},
    };
    for (const Case& c : cases) {
        standin_game::CarState car;
        car.in_car = c.in_car;
        start_with(car);
        const StationRef station = new_station(fresh_station_id(), c.own, c.own ? "rock" : "Ann's Rock");
        station_on_radio(station);
        MenuState state;
        MenuEntry entry;
        entry.kind = c.own ? MenuEntryKind(MenuEntryKind::OwnStation{"Rock", station})
                           : MenuEntryKind(MenuEntryKind::SharedStation{station});
        state.entries = {entry};
        activate_row(state, RowAction::TuneIn{}, false, 1, true);
        ASSERT_TRUE(state.status) << c.what;
        EXPECT_EQ(state.status->text, c.status) << c.what;
    }
    // An entry without a loaded station.
    MenuState state;
    MenuEntry entry;
    entry.kind = MenuEntryKind::OwnStation{"Rock", nullptr};
    state.entries = {entry};
    activate_row(state, RowAction::TuneIn{}, false, 1, true);
    EXPECT_EQ(state.status->text, "Get in a car to tune in");
}
