// The radio work of the script main's pass: the station list handed to the
// radio state, the apply's pace, the tuned station, the song texts in turn
// and the hot keys, with the game's side replaced by a recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "host/palvohook_control.h"
#include "kesh/audio_hooks.h"
#include "platform/platform.h"
#include "plugin/radio_pass.h"
#include "station_test_support.h"

namespace {

// The test clock counts in nanoseconds, so the steps below can miss a full second by a single
// tick.
constexpr std::uint64_t SECOND = 1000000000ULL;
constexpr std::uint32_t NEXT = 0x22;
constexpr std::uint32_t BACK = 0x21;

// What the pass asked of the game and the stations.
struct Recorder {
    // The first three fields are the game's answers, set by a test before a pass; those after them
    // record what the pass did. The calls below have no captures, so both go through the one
    // global recorder.
    std::optional<std::uint32_t> tuned;
    bool apply_holds = false;
    bool logo_registered = false;
    int applies = 0;
    int logo_calls = 0;
    int tuned_reads = 0;
    std::vector<std::pair<std::uint32_t, bool>> texts; // station id, notify
    std::vector<std::pair<std::uint32_t, std::int32_t>> skips;
};
Recorder RECORD;

// The calls are matched to the fields of RadioPassCalls by position, so their order here must stay
// that of the struct.
const RadioPassCalls RECORDING{
    [](RadioState&, const std::filesystem::path&) {
        ++RECORD.logo_calls;
        // A new logo is reported once: the exchange clears the flag, and the next pass finds no
        // logo unless the test sets it again.
        return std::exchange(RECORD.logo_registered, false);
    },
    [](RadioState& radio) {
        ++RECORD.applies;
        // The recorder decides whether an apply holds. While apply_holds is false the state stays
        // unapplied, which is what makes the pass try again later.
        radio.applied = RECORD.apply_holds;
    },
    [] {
        ++RECORD.tuned_reads;
        return RECORD.tuned;
    },
    [](NowPlayingTexts&, RadioState&, const StationRef& station, bool notify) {
        RECORD.texts.emplace_back(station->id, notify);
    },
    [](const StationRef& station, std::int32_t direction) { RECORD.skips.emplace_back(station->id, direction); },
};

// The key bindings of SetUp without its volume, to put back after a test has bound both directions
// to one key.
Settings normal_keys() {
    Settings settings;
    settings.next_key = NEXT;
    settings.back_key = BACK;
    return settings;
}

// Keeps one radio state cell, stop flag and script state for the whole test, so consecutive passes
// build on each other as they do from frame to frame.
class RadioPass : public station_test::StationListsTest {
protected:
    void SetUp() override {
        StationListsTest::SetUp();
        // The recorder, the log, the settings and the reapply flag are global and outlive a test;
        // what an earlier one left there would show up in this one's counts.
        RECORD = {};
        palvohook_reset();
        // The clock reads now_ through this fixture, so a test moves time by assigning to it.
        // TearDown has to take the clock out again before the fixture is gone.
        platform::set_monotonic_clock_for_tests([this] { return now_; });
        Settings settings;
        settings.next_key = NEXT;
        settings.back_key = BACK;
        settings.volume = -4.0f;
        publish_settings(settings);
        REAPPLY_RADIO.store(false);
    }
    void TearDown() override {
        platform::set_monotonic_clock_for_tests({});
        publish_settings(Settings{});
        StationListsTest::TearDown();
    }

    void pass(const KeyInput& keys = {}, bool menu_open = false) {
        radio_pass(cell_, stop_, script_, keys, menu_open, RECORDING);
    }
    static KeyInput pressed(std::vector<std::uint32_t> codes) {
        KeyInput keys;
        keys.pressed = std::move(codes);
        return keys;
    }
    // The song texts handed over without a notification, one pass each.
    std::vector<std::uint32_t> rotation(int passes) {
        std::vector<std::uint32_t> others;
        for (int i = 0; i < passes; ++i) {
            RECORD.texts.clear();
            pass();
            std::uint32_t other = 0;
            // The tuned station's text comes with notify set and is passed over. 0 stands for a
            // pass that handed over no other text, so stations in these tests need ids other than
            // 0.
            for (const auto& [id, notify] : RECORD.texts)
                if (!notify) other = id;
            others.push_back(other);
        }
        return others;
    }

    std::uint64_t now_ = 1000 * SECOND;
    RadioStateCell cell_;
    std::atomic<bool> stop_{false};
    ScriptState script_;
};

TEST_F(RadioPass, TheFirstPassHandsTheStationsWithSongsToTheRadioState) {
    const StationRef a = station_test::station_with_songs(11, true, {48000});
    const StationRef silent = new_station(12, true, "no songs");
    const StationRef b = station_test::station_with_songs(13, false, {48000});
    publish_local_stations({a, silent});
    publish_remote_stations({b});
    pass();
    ASSERT_TRUE(cell_.state);
    // Station 12 has no songs and is left out; the others keep their order, own stations before
    // remote ones.
    ASSERT_EQ(cell_.state->infos.size(), 2u);
    EXPECT_EQ(cell_.state->infos[0].id, 11u);
    EXPECT_EQ(cell_.state->infos[1].id, 13u);
    EXPECT_EQ(cell_.state->volume, -4.0f);
    EXPECT_EQ(script_.seen_generation, STATIONS_GENERATION.load());
    EXPECT_EQ(RECORD.applies, 1);
}

TEST_F(RadioPass, SongTextsOfTheOtherStationsComeInTurn) {
    publish_local_stations({station_test::station_with_songs(1, true, {48000}),
                            station_test::station_with_songs(2, true, {48000}),
                            station_test::station_with_songs(3, true, {48000})});
    RECORD.tuned = 1;
    // With three stations the turn goes 2, 3, 1. Station 1 is tuned, so its turn yields no second
    // text and the pass counts as 0.
    EXPECT_EQ(rotation(5), (std::vector<std::uint32_t>{2, 3, 0, 2, 3})) << "the tuned first station is skipped";
    // The tuned station has its text every pass, with the notification.
    EXPECT_EQ(RECORD.texts.front(), (std::pair<std::uint32_t, bool>{1, true}));
    EXPECT_NE(find_station(1)->last_listen.load(), 0u);
    EXPECT_EQ(find_station(2)->last_listen.load(), 0u) << "only the tuned station is listened to";

    RECORD.tuned.reset();
    // Starting from 0 again makes the order comparable: station 2 comes first, and station 1 now
    // gets its turn because nothing is tuned.
    script_.text_rotation = 0;
    EXPECT_EQ(rotation(3), (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST_F(RadioPass, TuningInAndOutIsLoggedOncePerChange) {
    publish_local_stations({station_test::station_with_songs(0xAB12, true, {48000}),
                            station_test::station_with_songs(0xCD34, true, {48000})});
    // Eight passes give four lines: nothing for the untuned start or for repeats, and a direct
    // change from ab12 to cd34 logs only the new station, without a "tuned out" between.
    const std::optional<std::uint32_t> sequence[] = {std::nullopt, 0xAB12, 0xAB12, std::nullopt, std::nullopt,
                                                     0xAB12, 0xCD34, 0xCD34};
    for (const auto tuned : sequence) {
        RECORD.tuned = tuned;
        pass();
    }
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        char line[256];
        palvohook_log_line(i, line, sizeof line);
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "palvoradio: tuned in to station 0000ab12", "palvoradio: tuned out",
                         "palvoradio: tuned in to station 0000ab12", "palvoradio: tuned in to station 0000cd34"}));
    // The tuned station is asked for once a pass, changed or not.
    EXPECT_EQ(RECORD.tuned_reads, 8);
}

TEST_F(RadioPass, HotKeysSkipOnTheTunedStationWhileTheMenuIsClosed) {
    const StationRef tuned = station_test::station_with_songs(7, true, {48000});
    const StationRef silent = new_station(8, true, "no songs");
    publish_local_stations({tuned, silent});
    using Skips = std::vector<std::pair<std::uint32_t, std::int32_t>>;

    pass(pressed({NEXT}));
    EXPECT_TRUE(RECORD.skips.empty()) << "tuned to none of the plug-in's stations";
    RECORD.tuned = 7;
    pass(pressed({NEXT, NEXT}));
    EXPECT_EQ(RECORD.skips, (Skips{{7, 1}, {7, 1}})) << "two presses in one frame skip two songs";
    RECORD.skips.clear();
    // Presses act in the order they came, and 0x41, bound to neither direction, is ignored.
    pass(pressed({BACK, 0x41, NEXT}));
    EXPECT_EQ(RECORD.skips, (Skips{{7, -1}, {7, 1}}));
    RECORD.skips.clear();
    pass(pressed({NEXT, BACK}), true);
    EXPECT_TRUE(RECORD.skips.empty()) << "the open menu has the keys";

    Settings same;
    same.next_key = NEXT;
    same.back_key = NEXT;
    publish_settings(same);
    pass(pressed({NEXT}));
    EXPECT_EQ(RECORD.skips, (Skips{{7, 1}, {7, -1}})) << "one key for both: forward, then back";

    // A tuned station without songs has no song text, but its keys still act.
    RECORD.skips.clear();
    publish_settings(normal_keys());
    RECORD.texts.clear();
    RECORD.tuned = 8;
    pass(pressed({NEXT}));
    EXPECT_EQ(RECORD.skips, (Skips{{8, 1}}));
    for (const auto& [id, notify] : RECORD.texts) EXPECT_NE(id, 8u);
    EXPECT_EQ(silent->last_listen.load(), 0u);
}

TEST_F(RadioPass, AnApplyThatDoesNotHoldIsTriedAgainOnceASecond) {
    const StationRef a = station_test::station_with_songs(21, true, {48000});
    publish_local_stations({a});
    // The steps share one radio state and their counts are running totals, so each depends on all
    // those before it and none can be moved or dropped alone.
    struct Step {
        const char* what;
        std::uint64_t at; // since the start, ns
        int applies;      // in all, after the pass
    };
    const auto run = [&](const Step& step) {
        SCOPED_TRACE(step.what);
        now_ = 1000 * SECOND + step.at;
        pass();
        EXPECT_EQ(RECORD.applies, step.applies);
    };
    run({"the first list", 0, 1});
    run({"half a second on", SECOND / 2, 1});
    run({"a nanosecond short of a second", SECOND - 1, 1});
    run({"a second on", SECOND, 2});
    publish_local_stations({a, station_test::station_with_songs(22, true, {48000})});
    run({"a new station list: at once", SECOND + 100, 3});
    RECORD.logo_registered = true;
    // This apply restarts the second: the next try is due at 2 s + 200 ns, not at 2 s, which the
    // step after next hits exactly.
    run({"a new logo: at once", SECOND + 200, 4});
    run({"then a second again", SECOND + 300, 4});
    RECORD.apply_holds = true;
    run({"it holds", 2 * SECOND + 200, 5});
    run({"and is not tried again", 10 * SECOND, 5});

    REAPPLY_RADIO.store(true);
    // The last apply was at 2 s + 200 ns, so the second is long over and the request is served in
    // this very pass, which also clears the flag.
    run({"a dropped track: as soon as a second has passed", 10 * SECOND + 1, 6});
    EXPECT_FALSE(REAPPLY_RADIO.load());
    RECORD.apply_holds = false;
    REAPPLY_RADIO.store(true);
    run({"a dropped track within the second waits", 10 * SECOND + 2, 6});
    // Exactly one second after the apply at 10 s + 1 ns.
    run({"for the second to pass", 11 * SECOND + 1, 7});
    // The same stations again keep the state as it was: no apply for an unchanged list.
    RECORD.apply_holds = true;
    run({"holds again", 12 * SECOND + 1, 8});
    publish_local_stations(snapshot_local_stations());
    run({"the same list published again", 12 * SECOND + 2, 8});
}

TEST_F(RadioPass, APassAfterTheDetachTookTheStateLeavesItAlone) {
    publish_local_stations({station_test::station_with_songs(31, true, {48000})});
    RECORD.tuned = 31;
    stop_.store(true);
    pass(pressed({NEXT}));
    EXPECT_FALSE(cell_.state) << "no new radio state";
    // The counters only go up, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(RECORD.applies + RECORD.logo_calls + RECORD.tuned_reads, 0);
    EXPECT_TRUE(RECORD.texts.empty());
    EXPECT_TRUE(RECORD.skips.empty());

    // With nothing but the flag changed, the same pass now builds the state and applies it, so it
    // was the flag alone that held the first one back.
    stop_.store(false);
    pass();
    EXPECT_TRUE(cell_.state);
    EXPECT_EQ(RECORD.applies, 1);
}

} // namespace
