// Preparing a station block: the template, the block's construction, its
// endless track of outside audio, and a block found again by its id.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "game_fixture.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/station_block.h"
#include "kesh/text_lookup.h"

namespace kesh_test {
namespace {

using ::testing::ElementsAre;
using standin_game::GameStationSpec;

// Reads through the pointer kept in the block, not from a fixed place inside it. The same read
// therefore serves the game's stations and the plug-in's blocks, whose pointer leads to the layout
// in the block itself.
StationLayout layout_of(std::uint64_t station) {
    return peek<StationLayout>(peek<std::uint64_t>(station + block_field::LAYOUT_ADDRESS));
}

// The emitter states the game keeps at 0xB94.
constexpr std::uint32_t EMITTER_READY = 1;       // with its endless track
constexpr std::uint32_t EMITTER_CONSTRUCTED = 2; // without one

// Where the game's sound table holds the outside-audio sound now, searched as the game's own code would.
std::uint32_t outside_audio_code() {
    // Walks from the sound object to its bank and from there to the table, reading live memory
    // each time. A result is only good until the sound moves, so a test that moves it must not
    // reuse the old code.
    const auto holder = call_game_function<std::uint64_t>(game_function::SOUND_OBJECT, std::uint64_t{1});
    const auto bank = peek<std::uint64_t>(holder + 0x58);
    const auto table = peek<std::uint64_t>(bank + 0x28);
    // Entries are 8 bytes apart with the hash in the first four, and the first match wins. The
    // index joined with the code bits is the sound's code: index 77, which is 0x4D, gives
    // 0x18004D.
    for (std::uint32_t k = 0; k < peek<std::uint32_t>(bank + 0x1C); ++k)
        if (peek<std::uint32_t>(table + 8 * k) == OUTSIDE_AUDIO_SOUND_HASH) return k | SOUND_CODE_BITS;
    return 0;
}

// `tuned` and `chosen` are positions in the station list, not ids. An empty `stations` keeps the
// image's default stations, and an empty `chosen` means that no template may be found.
struct TemplateCase {
    const char* what;
    std::vector<GameStationSpec> stations; // id, name, flags, at 56, rank, order
    std::optional<std::size_t> tuned;
    std::optional<std::size_t> chosen;
    // GoogleTest finds this by argument lookup and prints the case's text when a test fails,
    // instead of the raw bytes of the struct.
    friend void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.what; }
};

class TemplateChoice : public GameTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateChoice, TakesTheLowestRankedPlainWheelStationAfterTheFirst) {
    const TemplateCase& c = GetParam();
    standin_game::ImageOptions options;
    if (!c.stations.empty()) options.stations = c.stations;
    options.tuned_station = c.tuned;
    make_game(options);
    const auto stations = standin_game::game_stations();
    // The position becomes a block address here, because choose_template compares addresses. This
    // needs game_stations() to keep the order of the specs.
    const auto tuned = c.tuned ? std::optional(stations[*c.tuned]) : std::nullopt;
    const auto chosen = choose_template(stations, tuned);
    // Must return before the lines below, which dereference `c.chosen`.
    if (!c.chosen) {
        EXPECT_FALSE(chosen);
        return;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->station, stations[*c.chosen]);
    const StationLayout expected = layout_of(stations[*c.chosen]);
    // Compares the whole struct byte for byte, so the template has to be an unchanged copy of the
    // station's layout, unnamed fields included.
    EXPECT_EQ(std::memcmp(&chosen->layout, &expected, sizeof(StationLayout)), 0);
}

// The id follows from the rank, so two stations of equal rank also share an id: plain(3) twice
// gives 103 twice. That does no harm here, since the cases tell stations apart by position.
GameStationSpec plain(std::uint32_t rank, std::uint32_t flags = 0, std::uint32_t at_56 = 0) {
    return GameStationSpec{rank + 100, "station", flags, at_56, rank, 100};
}

// The expected positions show that 0x1000 rules a station out only without 0x2000: 0x3800 and
// 0x3000 are both chosen, while 0x1000 alone is not. In the last case a signed comparison would
// read 0x80000000 as negative and wrongly take position 1 over 0x7FFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Stations, TemplateChoice,
    ::testing::Values(
        // The game's default stations: flags 0x400, 0x1000 and a value at 56
        // are left out, 0x800 and 0x2000 are plain; ranks 3 and 3 give the earlier.
        TemplateCase{"default", {}, std::nullopt, 5},
        TemplateCase{"ranks 5 and 3", {plain(0), plain(5), plain(3)}, std::nullopt, 2},
        TemplateCase{"equal ranks", {plain(0), plain(3), plain(3)}, std::nullopt, 1},
        TemplateCase{"the first is never one", {plain(0), plain(9)}, std::nullopt, 1},
        TemplateCase{"the tuned one is skipped", {plain(0), plain(1), plain(2)}, 1, 2},
        TemplateCase{"only the first and the tuned one", {plain(0), plain(1)}, 1, std::nullopt},
        TemplateCase{"flags 0x400 and 0x1000 in more bits", {plain(0), plain(1, 0x1400), plain(2, 0x3800), plain(3, 0xC00)},
                     std::nullopt, 2},
        TemplateCase{"a value at 56", {plain(0), plain(1, 0, 1), plain(4, 0x3000)}, std::nullopt, 2},
        TemplateCase{"none plain", {plain(0), plain(1, 0x400), plain(2, 0x1000), plain(3, 0, 7)}, std::nullopt,
                     std::nullopt},
        TemplateCase{"ranks unsigned", {plain(0), plain(0x80000000u), plain(0x7FFFFFFF)}, std::nullopt, 2}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return "case" + std::to_string(info.index); });

using StationBlock = GameTest;

// Checks the finished block field by field against the template's layout, the live sound table and
// the game's own emitter table, so expected values come from the running image where they can.
TEST_F(StationBlock, ANewBlockIsConstructedHookedLabelledAndNamed) {
    const std::uint64_t b = prepared_block("Night Owl", 0x0005);
    ASSERT_NE(b, 0u);
    const std::uint32_t id = last_info.id;
    EXPECT_EQ(find_station_block(id), b);
    const auto index = station_block_index(b);
    ASSERT_TRUE(index);
    // Label numbers go up by two per registry index: index 0 has 1885434416 and index 3 has
    // 1885434422. The odd one between belongs to the same block, whose song texts alternate
    // between L and L + 1.
    const std::uint32_t L = label_number(*index);

    // The layout of the game station with the lowest rank, with the id at 8 and zeros at 56 to 63.
    const StationLayout from = layout_of(standin_game::game_stations()[5]);
    const StationLayout made = peek<StationLayout>(b + block_field::LAYOUT);
    EXPECT_EQ(std::memcmp(&made, &from, 8), 0);
    EXPECT_EQ(made.id, id);
    // These 40 bytes run from 16 to 55 and stop just before the field that must be zero in a new
    // block.
    EXPECT_EQ(std::memcmp(&made.field_16, &from.field_16, 40), 0);
    EXPECT_EQ(made.field_56, 0u);
    // The rank is not taken from the template, which has rank 3 in the default image.
    EXPECT_EQ(made.rank, 0u);
    EXPECT_EQ(made.order, 9000u);
    // The block must point at its own copy of the layout. A pointer left on the template would
    // make it share the game station's id and order.
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::LAYOUT_ADDRESS), b + block_field::LAYOUT);

    const std::array<std::uint8_t, 20> reference = peek<std::array<std::uint8_t, 20>>(b + block_field::SOUND_REFERENCE);
    EXPECT_EQ(reference, sound_reference(id, outside_audio_code()));
    EXPECT_EQ(peek<std::uint8_t>(b + block_field::FRESH), 0u);
    EXPECT_EQ(peek<std::uint16_t>(b + block_field::SLOT_VALUE), 0x0005u);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::TRACK_REFERENCE_TARGET), 0u);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::DISPLAY_LABEL), L);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::STREAM_MODE), 1u);

    // The endless track.
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::ENDLESS_TRACK_SET), 1u);
    // The reference points back into the same block. It becomes zero when the game drops the
    // track, which is how a block in need of a new endless track can be told apart.
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::TRACK_REFERENCE), b + block_field::TRACK_REFERENCE_TARGET);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::ENDLESS_FLAGS), 1u);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::ENDLESS_FLAGS + 4), 1u);
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::EMITTER_ADDRESS), b + block_field::EMITTER);
    EXPECT_EQ(peek<double>(b + block_field::ENDLESS_LENGTH), 1000000.0);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::EMITTER_STATE), EMITTER_READY);

    // The hooks.
    const std::uint64_t game_table = base() + game_offset::EMITTER_VTABLE;
    // The emitter's first eight bytes are its table pointer. Aiming it at a copy inside the block
    // limits the hooks to this emitter and leaves the game's shared table as it was.
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::EMITTER), b + block_field::VTABLE_COPY);
    // Slots 0, 7, 11 and 25 are replaced. The others must equal the game's entries, or the game
    // would call a wrong function through this emitter.
    for (std::size_t slot = 0; slot < EMITTER_VTABLE_SLOTS; ++slot) {
        const std::uint64_t copied = peek<std::uint64_t>(b + block_field::VTABLE_COPY + 8 * slot);
        const std::uint64_t game = peek<std::uint64_t>(game_table + 8 * slot);
        if (slot == 0) EXPECT_EQ(copied, *ensure_text_block() + text_block_field::STUB);
        else if (slot == 7) EXPECT_EQ(copied, reinterpret_cast<std::uint64_t>(&on_emitter_slot_7));
        else if (slot == 11) EXPECT_EQ(copied, reinterpret_cast<std::uint64_t>(&on_emitter_slot_11));
        else if (slot == 25) EXPECT_EQ(copied, reinterpret_cast<std::uint64_t>(&on_track_dropped));
        else EXPECT_EQ(copied, game) << slot;
    }

    // The common end.
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::ORDER), 9000u);
    EXPECT_EQ(peek<float>(b + block_field::VOLUME), -13.0f);
    // The hash is that of the label number in decimal followed by N. Asking through the game's own
    // lookup also shows that the detour is in place.
    EXPECT_EQ(standin_game::look_up_text(name_label_hash(L)), "Night Owl");
    EXPECT_THAT(log_lines(), ::testing::IsEmpty());
}

TEST_F(StationBlock, WithoutASlotValueTheGamesStays) {
    const std::uint64_t b = prepared_block("No Slot", std::nullopt);
    ASSERT_NE(b, 0u);
    // With no value given, the field is left alone, and 0xFFFF is what the game's construction put
    // there.
    EXPECT_EQ(peek<std::uint16_t>(b + block_field::SLOT_VALUE), 0xFFFFu);
}

TEST_F(StationBlock, ABlockFoundByItsIdIsRenewedNotMadeAgain) {
    const std::uint64_t b = prepared_block("Night Owl");
    ASSERT_NE(b, 0u);
    // Counted after the block was made, so an unchanged count later proves that the second call
    // added none.
    const std::size_t listed = list_station_blocks().size();
    // The emitter only gets a track once the block is on the radio, tuned and run, and the test
    // needs one to compare with at the end.
    put_on_radio({b});
    tune_and_run(b);
    const auto track = standin_game::track_of(b);
    ASSERT_TRUE(track);

    radio.volume = 2.5f;
    // The copy keeps the id, and the id alone makes the next call find this block. Name, order and
    // volume may all differ.
    StationInfo renamed = last_info;
    renamed.name = "Morning Owl";
    const auto again = prepare_station_block(radio, renamed, standin_game::game_stations(), 7, 31000);
    EXPECT_EQ(again, b);
    EXPECT_EQ(list_station_blocks().size(), listed);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::ORDER), 31000u);
    // The block's volume lies 10 below the radio's: 2.5 gives -7.5. Renewing a block has to work
    // it out again from the current radio.
    EXPECT_EQ(peek<float>(b + block_field::VOLUME), -7.5f);
    // A slot value only goes to a new block.
    EXPECT_EQ(peek<std::uint16_t>(b + block_field::SLOT_VALUE), 5u);
    // The index, and so the label number and hash, stay the same. The new name replaces the old
    // text under that hash.
    EXPECT_EQ(standin_game::look_up_text(name_label_hash(label_number(*station_block_index(b)))), "Morning Owl");
    // The endless track is still set, so the emitter keeps its track.
    const auto kept = standin_game::track_of(b);
    ASSERT_TRUE(kept);
    // The same track address means that renewing did not restart what was already playing.
    EXPECT_EQ(kept->track, track->track);
}

TEST_F(StationBlock, ABlockWhoseTrackTheGameDroppedGetsANewEndlessTrack) {
    const std::uint64_t b = prepared_block("Night Owl");
    ASSERT_NE(b, 0u);
    put_on_radio({b});
    tune_and_run(b);
    ASSERT_TRUE(standin_game::track_of(b));
    const std::uint32_t generation = peek<std::uint32_t>(b + block_field::TRACK_GENERATION);

    // The request is only carried out by the frame that follows, so the checks must come after
    // run_game_frame.
    standin_game::request_track_drop(b);
    standin_game::run_game_frame(480);
    EXPECT_TRUE(REAPPLY_RADIO.load());
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::TRACK_REFERENCE), 0u);
    EXPECT_EQ(peek<std::uint32_t>(b + block_field::EMITTER_STATE), EMITTER_CONSTRUCTED);

    ASSERT_EQ(prepare_station_block(radio, last_info, standin_game::game_stations(), std::nullopt, 9000), b);
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::TRACK_REFERENCE), b + block_field::TRACK_REFERENCE_TARGET);
    // Setting a new endless track must leave the emitter on the hooked table, or the next drop
    // would go unnoticed.
    EXPECT_EQ(peek<std::uint64_t>(b + block_field::EMITTER), b + block_field::VTABLE_COPY);
    // Preparing the block only sets the track. The emitter is restarted and run for a frame before
    // a playing track is looked for.
    call_game_function<void>(game_function::RESTART_EMITTER, b + block_field::EMITTER, 0.0);
    standin_game::run_game_frame(480);
    ASSERT_TRUE(standin_game::track_of(b));
    // A higher generation proves that this is a new track and not the dropped one still in place.
    EXPECT_GT(peek<std::uint32_t>(b + block_field::TRACK_GENERATION), generation);
}

struct FailureCase {
    const char* what;
    standin_game::ImageOptions options;
    const char* line;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }
};

class StationBlockFailure : public GameTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StationBlockFailure, AddsNoStationAndSaysWhy) {
    make_game(GetParam().options);
    const std::size_t listed = list_station_blocks().size();
    // A fresh id matches no existing block, so the call has to go through template, sound and
    // construction, where the faults lie.
    const StationInfo info{std::nullopt, "Refused", fresh_station_id()};
    EXPECT_FALSE(prepare_station_block(radio, info, standin_game::game_stations(), 5, 9000));
    EXPECT_THAT(log_lines(), ElementsAre(GetParam().line));
    // The endless track is refused only after the block exists, so that case leaves one more block
    // listed though no station is added. The others fail earlier. The test tells them apart by the
    // word in the log line, so rewording the message changes the expected count.
    const bool made = std::string(GetParam().line).find("endless") != std::string::npos;
    EXPECT_EQ(list_station_blocks().size(), listed + (made ? 1 : 0));
}

standin_game::ImageOptions only_first_and_tuned() {
    standin_game::ImageOptions options;
    options.stations = {plain(0), plain(1)};
    options.tuned_station = 1;
    return options;
}
// Takes a plain function pointer, so the lambdas passed in must not capture anything.
standin_game::ImageOptions with_faults(void (*change)(standin_game::GameFaults&)) {
    standin_game::ImageOptions options;
    change(options.faults);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StationBlockFailure,
    ::testing::Values(
        FailureCase{"only the first and the tuned station", only_first_and_tuned(),
                    "no plain wheel station to take the settings layout from: no station added"},
        FailureCase{"no radio manager",
                    with_faults([](standin_game::GameFaults& f) { f.manager = standin_game::ManagerPointer::none; }),
                    "no plain wheel station to take the settings layout from: no station added"},
        FailureCase{"no outside-audio sound",
                    with_faults([](standin_game::GameFaults& f) { f.no_outside_audio_sound = true; }),
                    "the game has no sound for outside audio: no station added"},
        FailureCase{"the endless track refused",
                    with_faults([](standin_game::GameFaults& f) { f.refuse_endless_track = true; }),
                    "the game refused the endless track: no station added"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(StationBlock, AStationWithOneGameStationOnlyIsNotAdded) {
    const StationInfo info{std::nullopt, "Lonely", fresh_station_id()};
    // The list passed in decides, not the image: the game has more stations here, but the only one
    // offered is the first, which is never a template.
    const std::vector<std::uint64_t> one = {standin_game::game_stations()[0]};
    EXPECT_FALSE(prepare_station_block(radio, info, one, 5, 9000));
    EXPECT_THAT(log_lines(), ElementsAre("no plain wheel station to take the settings layout from: no station added"));
}

TEST_F(StationBlock, ACachedSoundIndexThatNoLongerHoldsTheSoundMakesANewSearch) {
    const std::uint32_t id = fresh_station_id();
    const std::uint32_t code = outside_audio_code();
    // If the sound were already at 77, the move below would change nothing and the test would
    // prove nothing.
    ASSERT_NE(code, 77 | SOUND_CODE_BITS);
    // This first call leaves an index in the cache, which the move then makes stale.
    EXPECT_EQ(make_sound_reference(id), sound_reference(id, code));
    standin_game::move_outside_audio_sound(77);
    EXPECT_EQ(make_sound_reference(id), sound_reference(id, 77 | 0x180000));
    EXPECT_EQ(make_sound_reference(id + 1), sound_reference(id + 1, 77 | 0x180000));
    // A block made now plays the sound at its new place.
    EXPECT_NE(prepared_block("Moved"), 0u);
}

TEST(SoundReference, Bytes) {
    // Both numbers are stored lowest byte first, the id at bytes 8 to 11 and the sound code at 12
    // to 15: 0x00181234 becomes 34 12 18 00. The other twelve bytes are fixed.
    EXPECT_EQ(sound_reference(0x11223344, 0x00181234),
              (SoundReference{0x0F, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x34, 0x12, 0x18,
                              0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(StationBlock, TheGameIsBusyWithATunedActiveOrPlayingStation) {
    const std::uint64_t b = prepared_block("Busy");
    ASSERT_NE(b, 0u);
    const std::uint64_t manager = standin_game::radio_manager();
    // A block that was only prepared is neither tuned, active nor playing, so it may leave the
    // radio.
    EXPECT_FALSE(must_stay_on_radio(manager, b));
    put_on_radio({b});
    tune_and_run(b);
    ASSERT_TRUE(standin_game::track_of(b));
    EXPECT_TRUE(must_stay_on_radio(manager, b));

    // What the game keeps can make it busy on its own: each of the three.
    const std::uint64_t untuned[1] = {0};
    // The three reasons are now taken away one at a time, tuned first, so that each later check
    // rests on fewer of them.
    ASSERT_TRUE(write_game_u64s(manager + manager_field::TUNED, untuned));
    EXPECT_TRUE(must_stay_on_radio(manager, b)); // channel and track
    const std::uint32_t idle[1] = {0xFFFFFFFF};
    // 0xFFFFFFFF marks a block without a channel. Another value, such as 0x21 below, keeps it
    // busy.
    ASSERT_TRUE(write_game_u32s(b + block_field::ACTIVITY, idle));
    EXPECT_TRUE(must_stay_on_radio(manager, b)); // the track alone
    standin_game::request_track_drop(b);
    standin_game::run_game_frame(0);
    EXPECT_FALSE(must_stay_on_radio(manager, b));
    const std::uint32_t channel[1] = {0x21};
    ASSERT_TRUE(write_game_u32s(b + block_field::ACTIVITY, channel));
    EXPECT_TRUE(must_stay_on_radio(manager, b));
    // The channel is cleared again so that the last check rests on the tuned pointer alone.
    ASSERT_TRUE(write_game_u32s(b + block_field::ACTIVITY, idle));
    const std::uint64_t tuned[1] = {b};
    ASSERT_TRUE(write_game_u64s(manager + manager_field::TUNED, tuned));
    EXPECT_TRUE(must_stay_on_radio(manager, b));
}

} // namespace
} // namespace kesh_test
