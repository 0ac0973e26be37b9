// Taking the plug-in's stations off the game's radio at unload, and the
// detach's radio step around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/palvohook_control.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/radio.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"
#include "plugin/radio_detach.h"
#include "plugin/radio_pass.h"
#include "radio_fixture.h"
#include "timetable.h"

namespace {

using radio_test::peek;
using radio_test::poke;
using standin_game::radio_list;
using standin_game::radio_manager;

class Unload : public radio_test::RadioTest {
protected:
    // n of the plug-in's stations on the radio, applied.
    std::vector<std::uint64_t> stations_on_radio(std::size_t n) {
        std::vector<StationInfo> infos;
        for (std::size_t k = 0; k < n; ++k) infos.push_back({std::nullopt, "Ours " + std::to_string(k), fresh_station_id()});
        radio.set_infos(infos, -3.0f);
        // The stations need an apply on both sides of a game frame before `applied` holds; the
        // last frame lets the game run with the finished list.
        radio.apply();
        standin_game::run_game_frame(0);
        radio.apply();
        standin_game::run_game_frame(480);
        EXPECT_TRUE(radio.applied);
        std::vector<std::uint64_t> ours;
        // The list also holds the game's own stations; only entries with a block index belong to
        // the plug-in.
        for (const std::uint64_t entry : radio_list())
            if (station_block_index(entry)) ours.push_back(entry);
        EXPECT_EQ(ours.size(), n);
        palvohook_reset();
        return ours;
    }
    // Slots 7, 11 and 25 of the block's table copy lead into the game.
    bool restored(std::uint64_t block) const {
        // The copy starts at 0xA00 in the block with 8 bytes a slot, so slot 7 lies at 0xA38 and
        // is compared with the game's table at 0x61DA158 from the base. One differing slot is
        // enough to call the block not restored.
        for (const std::uint64_t slot : {7, 11, 25})
            if (peek<std::uint64_t>(block + 0xA00 + 8 * slot) != peek<std::uint64_t>(base() + 0x61DA120 + 8 * slot))
                return false;
        return true;
    }
    std::size_t restored_count(const std::vector<std::uint64_t>& blocks) const {
        return static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(), [&](auto b) { return restored(b); }));
    }
    static std::uint32_t id_of(std::uint64_t block) { return peek<std::uint32_t>(block + block_field::STATION_ID); }
    // The rest of the detach, then what the game would still run into once the plug-in is gone.
    static void expect_nothing_leads_into_the_plugin() {
        // The lookup has to be given back before the check, since a lookup still patched leads
        // into the plug-in too.
        unhook_text_lookup();
        EXPECT_THAT(standin_game::check_unload(), ::testing::IsEmpty());
    }
};

TEST_F(Unload, ATunedStationStaysWithItsEntryAndTheOthersGo) {
    const std::vector<std::uint64_t> ours = stations_on_radio(3);
    // Shows that the slots are hooked to begin with; without this, the count of 3 after the unload
    // would prove nothing.
    ASSERT_EQ(restored_count(ours), 0u);
    tune_and_run(ours[1]);
    palvohook_reset();
    const std::vector<std::uint64_t> game = standin_game::game_stations();
    // Cleared first, so that the 1 read later must have been written by the unload.
    poke<std::uint8_t>(radio_manager() + manager_field::CHANGED, 0);

    take_stations_off_radio();
    // All three blocks are restored though only two leave the list: the game keeps using the tuned
    // one, so its slots matter most.
    EXPECT_EQ(restored_count(ours), 3u);
    std::vector<std::uint64_t> expected = game;
    expected.push_back(ours[1]);
    EXPECT_EQ(radio_list(), expected);
    EXPECT_EQ(peek<std::uint8_t>(radio_manager() + manager_field::CHANGED), 1);
    EXPECT_EQ(standin_game::station_name(id_of(ours[1])), "Ours 1");
    EXPECT_FALSE(standin_game::station_name(id_of(ours[0])));
    EXPECT_FALSE(standin_game::station_name(id_of(ours[2])));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"2 stations taken off the radio true"});
    expect_nothing_leads_into_the_plugin();

    // The game goes on with the station it plays; nothing of it leads into the plug-in.
    const std::uint32_t generation = peek<std::uint32_t>(ours[1] + block_field::TRACK_GENERATION);
    standin_game::run_game_frame(480);
    EXPECT_EQ(standin_game::tuned_station(), ours[1]);
    EXPECT_EQ(peek<std::uint32_t>(ours[1] + block_field::TRACK_GENERATION), generation);
}

TEST_F(Unload, AListWithoutOurStationsIsWrittenAsItWas) {
    const std::vector<std::uint64_t> game = radio_list();
    poke<std::uint8_t>(radio_manager() + manager_field::CHANGED, 0);
    take_stations_off_radio();
    EXPECT_EQ(radio_list(), game);
    EXPECT_EQ(standin_game::wheel_count(), 8u);
    // The flag is set even when no station was removed, as the list is written in either case.
    EXPECT_EQ(peek<std::uint8_t>(radio_manager() + manager_field::CHANGED), 1);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"0 stations taken off the radio true"});
}

TEST_F(Unload, ABlockNoLongerOnTheListIsRestoredToo) {
    const std::vector<std::uint64_t> ours = stations_on_radio(2);
    // Keeps only the second station. The first one's block leaves the list but stays hooked, so an
    // unload that walked only the list would miss it.
    radio.set_infos({radio.infos[1]}, -3.0f);
    radio.apply();
    const std::vector<std::uint64_t> list = radio_list();
    ASSERT_EQ(std::count(list.begin(), list.end(), ours[0]), 0);
    ASSERT_FALSE(restored(ours[0]));
    take_stations_off_radio();
    EXPECT_EQ(restored_count(ours), 2u);
    // One station came off the list while two blocks were restored: the message counts list
    // entries, not blocks. Only the last line is compared, as the apply above comes after the log
    // was cleared.
    EXPECT_EQ(log_lines().back(), "1 stations taken off the radio true");
    expect_nothing_leads_into_the_plugin();
}

TEST_F(Unload, WithoutAListTheSlotsAreStillRestored) {
    const std::vector<std::uint64_t> ours = stations_on_radio(2);
    const std::vector<std::uint64_t> list = radio_list();
    // More stations on the wheel than on the list, 200 against 8 of the game's and 2 of ours,
    // makes the list implausible. The unload then leaves it unwritten and only reports it.
    poke<std::uint32_t>(radio_manager() + manager_field::WHEEL, 200);
    take_stations_off_radio();
    EXPECT_EQ(restored_count(ours), 2u);
    EXPECT_EQ(radio_list(), list);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"unexpected radio list: 10 stations, 200 on the wheel"});
    // Puts the true number back, so that the check looks at what the unload left and not at the
    // number poked in above.
    poke<std::uint32_t>(radio_manager() + manager_field::WHEEL, 10);
    expect_nothing_leads_into_the_plugin();
}

// A thread that holds a cell's lock until it is told to let go.
class Holder {
public:
    // The thread takes the cell's lock first and then waits on `changed_`, which gives up `mutex_`
    // while it sleeps but keeps the cell's lock. The constructor returns only once `holding_` is
    // set, so a test never races the thread for the lock. The cell is held by reference and has to
    // outlive the Holder.
    explicit Holder(RadioStateCell& cell) : thread_([this, &cell] {
        std::unique_lock held(cell.lock);
        std::unique_lock guard(mutex_);
        holding_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return release_; });
    }) {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return holding_; });
    }
    // Sets the flag under the mutex, so the waiting thread cannot miss it between its check and
    // its sleep. After the join the cell's lock is free again.
    ~Holder() {
        {
            std::lock_guard guard(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool release_ = false;
    // Declared last so that it starts last: the thread uses the mutex, the condition and both
    // flags at once, and members are built in the order of their declaration.
    std::thread thread_;
};

TEST_F(Unload, ADetachWhileTheScriptThreadHoldsTheStateRestoresEverySlot) {
    const std::vector<std::uint64_t> ours = stations_on_radio(2);
    const std::vector<std::uint64_t> list = radio_list();
    RadioStateCell cell;
    // A copy of the fixture's state, with the same stations; the tests below work on the one in
    // the cell.
    cell.state = radio;
    {
        const Holder script_thread(cell);
        // The lock stays taken throughout, so the detach gives up waiting. Restoring slots does
        // not need the state, whereas the list may be in use by the holder and is left as it is.
        take_radio_at_detach(cell, 50);
        EXPECT_EQ(restored_count(ours), 2u);
        EXPECT_EQ(radio_list(), list) << "the list is the holder's";
        EXPECT_EQ(log_lines(),
                  std::vector<std::string>{"the script thread holds the radio state: the stations stay on the radio"});
        expect_nothing_leads_into_the_plugin();
    }
    // Not taken out, unlike in a detach that gets the lock: the holder may still be using it.
    EXPECT_TRUE(cell.state);
}

// The holder's pass goes on once the detach gave up on it and the text lookup
// is the game's again: it gets a new station and new song texts to show.
TEST_F(Unload, ThePassTheDetachGaveUpOnGoesOnWithoutLeadingTheGameIntoThePlugin) {
    const std::vector<std::uint64_t> ours = stations_on_radio(2);
    const std::vector<std::uint64_t> list = radio_list();
    RadioStateCell cell;
    cell.state = radio;
    {
        const Holder script_thread(cell);
        // The Holder ends with this scope, so the pass below runs after the detach has given up,
        // with the state still in the cell.
        take_radio_at_detach(cell, 50);
    }
    unhook_text_lookup();
    ASSERT_THAT(standin_game::check_unload(), ::testing::IsEmpty());
    // Counted before the pass goes on, so that a block made for the late station would show.
    const std::size_t blocks = new_blocks().size();

    RadioState& state = *cell.state;
    std::vector<StationInfo> infos = state.infos;
    // The old stations stay in the list beside the new one, so the pass gets the chance both to
    // hook existing blocks again and to make another.
    infos.push_back({std::nullopt, "Late", fresh_station_id()});
    state.set_infos(infos, -3.0f);
    state.apply();
    standin_game::run_game_frame(480);
    state.apply();
    // Song texts are tried for a station that has a block and for the late one that has none;
    // showing either would need the text lookup.
    set_song_texts(state, infos[0].id, "Title", "Artist");
    set_song_texts(state, infos.back().id, "Title", "Artist");
    EXPECT_EQ(new_blocks().size(), blocks) << "no station block made";
    EXPECT_EQ(radio_list(), list);
    EXPECT_EQ(restored_count(ours), 2u) << "nothing hooked again";
    EXPECT_THAT(standin_game::check_unload(), ::testing::IsEmpty()) << "the text lookup is not patched again";
}

TEST_F(Unload, ADetachTakesTheStateOutAndThePassUnderWayLeavesTheGameAlone) {
    const std::vector<std::uint64_t> ours = stations_on_radio(2);
    // The script main's view: the stations published with songs, handed over on an earlier pass.
    StationList stations;
    for (const StationInfo& info : radio.infos) {
        const StationRef station = new_station(info.id, true, info.name);
        std::lock_guard guard(station->lock);
        set_songs(station->state, {Song{"/a.mp3", "A", "B", 48000 * 60}}, 0, {});
        stations.push_back(station);
    }
    publish_local_stations(stations);
    RadioStateCell cell;
    cell.state = radio;
    // Marked as not applied, so the state is not one that already counts as done when the detach
    // takes it.
    cell.state->applied = false;
    std::atomic<bool> stop{false};

    // The detach: the stop flag first, then the radio state out and the stations off.
    stop.store(true);
    take_radio_at_detach(cell, 50);
    EXPECT_FALSE(cell.state);
    EXPECT_EQ(restored_count(ours), 2u);
    EXPECT_EQ(radio_list(), standin_game::game_stations());
    const std::size_t blocks = new_blocks().size();

    // The pass that was waiting for the lock meanwhile.
    ScriptState script;
    // Runs after the detach has let go of the lock, as a waiting pass would. The published
    // stations give it something to put on the radio, so the unchanged list and block count show
    // that the flag stopped it.
    radio_pass(cell, stop, script, KeyInput{}, false);
    EXPECT_FALSE(cell.state) << "no new radio state";
    EXPECT_EQ(radio_list(), standin_game::game_stations());
    EXPECT_EQ(new_blocks().size(), blocks);
    EXPECT_EQ(restored_count(ours), 2u) << "nothing hooked again";
    expect_nothing_leads_into_the_plugin();
    // The published list lives outside this test, so it is emptied for the ones that follow.
    publish_local_stations({});
}

TEST_F(Unload, ADetachBeforeAnyPassLeavesTheGameAsItIs) {
    const std::vector<std::uint64_t> ours = stations_on_radio(1);
    const std::vector<std::uint64_t> list = radio_list();
    // No state is ever put in: this stands for a detach before the first pass. The stations set up
    // by the fixture keep their hooks, and the detach leaves them and the list alone.
    RadioStateCell cell;
    take_radio_at_detach(cell, 50);
    EXPECT_EQ(radio_list(), list);
    EXPECT_EQ(restored_count(ours), 0u) << "this instance hooked nothing";
    EXPECT_TRUE(log_lines().empty());
    // A pass still under way finds the lookup unpatched and leaves it so.
    forget_text_lookup_for_tests();
    const std::uint64_t lookup = base() + game_offset::TEXT_LOOKUP;
    // The first 16 bytes of the function, as two words. A patch at its start would change them, so
    // equal words before and after show that none was written.
    const auto head = [&] { return std::array{peek<std::uint64_t>(lookup), peek<std::uint64_t>(lookup + 8)}; };
    const auto before = head();
    EXPECT_FALSE(register_text(0x5A5A5A5A, "Late"));
    EXPECT_EQ(head(), before);
    EXPECT_TRUE(log_lines().empty());
}

} // namespace
