// The command line of palvohook-run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner_options.h"

namespace {

using palvohook::parse_run_options;

// Feeds argument lists to parse_run_options and checks the options or the refusal that come back.
// Accepted lists are compared field by field, including the defaults of options that were not
// given, and refused ones must yield no options and an error text. Between them the tests fix
// which options take a value, which need another option beside them and which exclude each other.
// No host or plug-in is loaded: the library names are plain strings here.
struct Accepted {
    std::vector<std::string> args;
    std::optional<double> seconds;
    std::optional<std::uint32_t> frames;
    std::uint32_t rate;
    std::uint64_t game_base;
};

TEST(RunnerOptions, AcceptsSecondsOrFramesWithTheirOptions) {
    // Exactly one of seconds and frames is set in each case. The rate is 60 when not given, the
    // game base may be hexadecimal with 0x or decimal, and options may stand before, between or
    // after the positional arguments.
    const std::vector<Accepted> cases = {
        {{"host", "plugin", "2"}, 2.0, std::nullopt, 60, 0},
        {{"host", "plugin", "0.25", "--rate", "30"}, 0.25, std::nullopt, 30, 0},
        {{"host", "plugin", "--frames", "120"}, std::nullopt, 120, 60, 0},
        {{"--game-base", "0x140000000", "host", "plugin", "1"}, 1.0, std::nullopt, 60, 0x140000000ull},
        {{"host", "--frames", "3", "plugin", "--game-base", "4096"}, std::nullopt, 3, 60, 4096},
    };
    for (const Accepted& c : cases) {
        const auto parsed = parse_run_options(c.args);
        // The parser's error is printed on failure, and stopping here keeps the lines below from
        // reading an empty optional.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->host_library, "host");
        EXPECT_EQ(parsed.options->plugin_library, "plugin");
        // Comparing optionals also checks absence: a run by frames must leave seconds unset, not
        // at zero.
        EXPECT_EQ(parsed.options->seconds, c.seconds);
        EXPECT_EQ(parsed.options->frames, c.frames);
        EXPECT_EQ(parsed.options->rate, c.rate);
        EXPECT_EQ(parsed.options->game_base, c.game_base);
        EXPECT_FALSE(parsed.options->game_image.has_value());
    }
}

TEST(RunnerOptions, KeepsTheGameImageForTheStandInGame) {
    const auto parsed = parse_run_options({"host", "plugin", "1", "--game-image", "game.exe"});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->game_image, "game.exe");
}

TEST(RunnerOptions, LingersAfterTheUnloadOnlyWhenAsked) {
    const auto lingering = parse_run_options({"host", "plugin", "1", "--linger", "2.5"});
    ASSERT_TRUE(lingering.options.has_value()) << lingering.error;
    EXPECT_EQ(lingering.options->linger_seconds, 2.5);
    const auto not_lingering = parse_run_options({"host", "plugin", "1"});
    ASSERT_TRUE(not_lingering.options.has_value());
    // Lingering is a plain number whose default 0 means none, unlike the optional settings that
    // stay unset.
    EXPECT_EQ(not_lingering.options->linger_seconds, 0.0);
}

TEST(RunnerOptions, RecordsTheFirstStationUnlessAnotherIsNamed) {
    const auto first = parse_run_options({"host", "plugin", "4", "--record-wav", "heard.wav"});
    ASSERT_TRUE(first.options.has_value()) << first.error;
    EXPECT_EQ(first.options->record_wav, "heard.wav");
    EXPECT_EQ(first.options->record_station, 0u);

    // The "1" belongs to --record-station, so the "4" after it is taken as the seconds.
    const auto second = parse_run_options({"host", "plugin", "--record-station", "1", "4", "--record-wav", "b.wav"});
    ASSERT_TRUE(second.options.has_value()) << second.error;
    EXPECT_EQ(second.options->record_wav, "b.wav");
    EXPECT_EQ(second.options->record_station, 1u);

    const auto none = parse_run_options({"host", "plugin", "4"});
    ASSERT_TRUE(none.options.has_value());
    EXPECT_FALSE(none.options->record_wav.has_value());
}

TEST(RunnerOptions, TheStandInGamesRunsReloadTuneAndRecordTheCar) {
    const auto plain = parse_run_options({"host", "plugin", "1", "--game-image", "good"});
    ASSERT_TRUE(plain.options.has_value()) << plain.error;
    EXPECT_FALSE(plain.options->reload);
    EXPECT_FALSE(plain.options->tune_first);
    EXPECT_FALSE(plain.options->car_wav.has_value());
    // --reload and --tune-first take no value. The word after --reload is still read as the
    // plug-in library, so a parser that swallowed it would fail here.
    const auto all =
        parse_run_options({"host", "--reload", "plugin", "1", "--car-wav", "car.wav", "--game-image", "good", "--tune-first"});
    ASSERT_TRUE(all.options.has_value()) << all.error;
    EXPECT_TRUE(all.options->reload);
    EXPECT_TRUE(all.options->tune_first);
    EXPECT_EQ(all.options->car_wav, "car.wav");
    // None of the follow-up actions is switched on by --tune-first itself; each has to be asked
    // for.
    EXPECT_FALSE(all.options->tune_out_after || all.options->end_after_tune || all.options->drop_tracks_after ||
                 all.options->stall_ring_at_unload);
}

TEST(RunnerOptions, TheTunedCarCanBeTunedOutEndedDroppedAndStalled) {
    // The two times may have fractions, while --drop-tracks-after and --stall-ring-at-unload are
    // read as whole numbers.
    const auto parsed = parse_run_options({"host", "plugin", "6", "--game-image", "good", "--tune-first",
                                           "--tune-out-after", "3.5", "--end-after-tune", "0.4", "--drop-tracks-after",
                                           "96000", "--stall-ring-at-unload", "600"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->tune_out_after, 3.5);
    EXPECT_EQ(parsed.options->end_after_tune, 0.4);
    EXPECT_EQ(parsed.options->drop_tracks_after, 96000u);
    EXPECT_EQ(parsed.options->stall_ring_at_unload, 600u);
    const auto dropping = parse_run_options({"host", "plugin", "1", "--game-image", "good", "--drop-tracks-after", "10"});
    ASSERT_TRUE(dropping.options.has_value()) << dropping.error;
    EXPECT_EQ(dropping.options->drop_tracks_after, 10u);
}

TEST(RunnerOptions, AWindowOfAClientSizeAKeyScriptAndAFont) {
    const auto parsed =
        parse_run_options({"host", "plugin", "--frames", "1", "--client", "3440x1440", "--keys", "walk.keys", "--font", "f.ttf"});
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    // The size is split at the x into width and height, in that order.
    EXPECT_EQ(parsed.options->client, (std::pair<std::uint32_t, std::uint32_t>{3440, 1440}));
    EXPECT_EQ(parsed.options->key_script, "walk.keys");
    EXPECT_EQ(parsed.options->font, "f.ttf");
    const auto plain = parse_run_options({"host", "plugin", "1"});
    ASSERT_TRUE(plain.options.has_value());
    EXPECT_FALSE(plain.options->client || plain.options->key_script);
}

TEST(RunnerOptions, RefusesWhatItCannotRun) {
    // The lists cover missing or surplus positionals, unknown options, absent or empty values,
    // numbers with trailing letters or out of range, and options without the one they depend on.
    // For example 4294967296 is one more than 32 bits can hold, and "0x1080" as a client size
    // means a width of 0. --reload and --exit-without-unload are each refused only because they
    // stand together.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"host"},
        {"host", "plugin"},                           // neither seconds nor frames
        {"host", "plugin", "1", "--frames", "2"},     // both
        {"host", "plugin", "-1"},
        {"host", "plugin", "1s"},
        {"host", "plugin", "1", "extra"},
        {"host", "plugin", "--frames", "many"},
        {"host", "plugin", "--frames", "4294967296"},
        {"host", "plugin", "1", "--rate", "0"},
        {"host", "plugin", "1", "--game-base", "0x"},
        {"host", "plugin", "1", "--game-base", "12z"},
        {"host", "plugin", "1", "--game-base"},
        {"host", "plugin", "1", "--fast", "yes"},
        {"host", "plugin", "1", "--record-wav"},
        {"host", "plugin", "1", "--record-wav", ""},
        {"host", "plugin", "1", "--record-station", "1"}, // nothing to record to
        {"host", "plugin", "1", "--linger", "-1"},
        {"host", "plugin", "1", "--linger"},
        {"host", "plugin", "1", "--record-wav", "a.wav", "--record-station", "first"},
        {"host", "plugin", "1", "--record-wav", "a.wav", "--record-station", "-1"},
        {"host", "plugin", "1", "--reload"},            // no stand-in game to reload in
        {"host", "plugin", "1", "--tune-first"},
        {"host", "plugin", "1", "--car-wav", "car.wav"},
        {"host", "plugin", "1", "--game-image", "good", "--car-wav", ""},
        {"host", "plugin", "1", "--game-image", "good", "--car-wav"},
        {"host", "plugin", "1", "--game-image", "good", "--reload", "--exit-without-unload"},
        {"host", "plugin", "1", "--drop-tracks-after", "100"},               // no stand-in game
        {"host", "plugin", "1", "--game-image", "good", "--drop-tracks-after", "0"},
        {"host", "plugin", "1", "--game-image", "good", "--tune-out-after", "1"}, // nothing tuned to tune out of
        {"host", "plugin", "1", "--game-image", "good", "--end-after-tune", "1"},
        {"host", "plugin", "1", "--game-image", "good", "--stall-ring-at-unload", "100"},
        {"host", "plugin", "1", "--game-image", "good", "--tune-first", "--tune-out-after", "soon"},
        {"host", "plugin", "1", "--game-image", "good", "--tune-first", "--stall-ring-at-unload", "-5"},
        {"host", "plugin", "1", "--client", "1920"},
        {"host", "plugin", "1", "--client", "1920x"},
        {"host", "plugin", "1", "--client", "0x1080"},
        {"host", "plugin", "1", "--client", "1920x1080x2"},
        {"host", "plugin", "1", "--client", "99999x1080"},
        {"host", "plugin", "1", "--keys", ""},
        {"host", "plugin", "1", "--font", ""},
    };
    for (const auto& args : cases) {
        const auto parsed = parse_run_options(args);
        // The whole argument list is printed, since the loop would otherwise not tell which case
        // was accepted.
        EXPECT_FALSE(parsed.options.has_value()) << ::testing::PrintToString(args);
        // A refusal must also say something, so that the user of the command line learns why
        // nothing ran.
        EXPECT_FALSE(parsed.error.empty());
    }
}

} // namespace
