// The game's radio list, display table and texts as a test sees them, with
// the text lookup patched the way the plug-in patches it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "driver.h"
#include "game_world.h"
#include "platform/platform.h"

namespace standin_game {
namespace {

using testing::peek;
using testing::poke;

// These tests read the game's radio list, display table and texts, first as the game made them and
// then with the text lookup patched. SAMPLE is the hash of a text the game knows; it serves as a
// check that ordinary lookups still work and as the source of the entry that Patch copies.
// Patch::install redirects the lookup to a detour that answers one hash itself, and Patch::remove
// puts the original bytes back. The patch lives in the image's code, so a test that installs it
// also removes it before the image is destroyed.
constexpr std::uint32_t SAMPLE = 0xF3992334;

class RadioText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(create_game_image(options_).has_value()); }
    void TearDown() override { destroy_game_image(); }
    ImageOptions options_;
};

TEST_F(RadioText, TheGamesStationsAreOnTheWheelWithTheirNamesAndLogos) {
    const auto stations = radio_stations();
    const auto specs = default_game_stations();
    ASSERT_EQ(stations.size(), specs.size());
    EXPECT_EQ(wheel_count(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_TRUE(stations[i].game_owned);
        EXPECT_EQ(stations[i].id, specs[i].id);
        EXPECT_EQ(stations[i].order, specs[i].order);
        EXPECT_EQ(stations[i].name, specs[i].name);
        EXPECT_EQ(stations[i].logo_texture, specs[i].logo_texture);
        // A station whose spec has texture 0 has no logo to be found, so logo_known must be false
        // for it.
        EXPECT_EQ(stations[i].logo_known, specs[i].logo_texture != 0);
        EXPECT_EQ(station_name(specs[i].id), specs[i].name);
    }
    EXPECT_EQ(look_up_text(SAMPLE), "Radio");
    EXPECT_EQ(look_up_text(0x12345678), std::nullopt);
    EXPECT_EQ(tuned_station(), 0u);
}

TEST_F(RadioText, TheWheelFollowsTheOrderNumbersAndTheWheelCount) {
    destroy_game_image();
    // The last number of each station is its order. With a wheel count of 3 only the first three
    // are shown, sorted to a (100), c (200), b (300). Station d has the lowest order, 50, and
    // would lead if the count were not applied before sorting.
    options_.stations = {{1, "b", 0, 0, 0, 300}, {2, "a", 0, 0, 0, 100}, {3, "c", 0, 0, 0, 200}, {4, "d", 0, 0, 0, 50}};
    options_.wheel_count = 3;
    options_.tuned_station = 2;
    ASSERT_TRUE(create_game_image(options_).has_value());
    const auto shown = wheel();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].name, "a");
    EXPECT_EQ(shown[1].name, "c");
    EXPECT_EQ(shown[2].name, "b");
    // The option is an index into the list, so 2 is the third station, c, and not the third on the
    // wheel.
    EXPECT_EQ(tuned_station(), game_stations()[2]);
    EXPECT_EQ(peek<std::int32_t>(game_stations()[2] + 0x61C), 0x21);
    EXPECT_EQ(peek<std::int32_t>(game_stations()[1] + 0x61C), -1);
}

// The plug-in's side of a patched lookup: a trampoline, a detour that
// answers one hash with its own entry and passes everything else on.
struct Patch {
    // Static, because the game calls the detour as a plain function and passes nothing that could
    // lead to an object.
    static inline std::uint64_t trampoline = 0;
    static inline std::uint64_t entry = 0;
    static inline std::uint32_t hash = 0;

    static std::uint64_t PALVO_CALL detour(std::uint64_t context, std::uint32_t h, std::uint64_t third,
                                           std::uint64_t fourth) {
        using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);
        const auto original = reinterpret_cast<Lookup>(trampoline);
        // Every other hash reaches the game with its arguments unchanged, through the trampoline.
        // Calling the patched address here would come straight back to the detour.
        if (h != hash) return original(context, h, third, fourth);
        original(context, SAMPLE, 1, fourth);
        return entry;
    }

    static void write_code(std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
        platform::Protection old = platform::Protection::none;
        // Execute permission is kept during the write because other code on the same page may be
        // running. The old protection is restored afterwards, and the flush keeps the processor
        // from using stale instructions.
        ASSERT_TRUE(platform::protect(at, bytes.size(), platform::Protection::read_write_execute, &old));
        std::memcpy(reinterpret_cast<void*>(at), bytes.data(), bytes.size());
        ASSERT_TRUE(platform::protect(at, bytes.size(), old));
        platform::flush_instruction_cache(at, bytes.size());
    }

    // Makes an entry for `text` after the game's sample entry: its table is
    // a copy of the sample's first 8 slots, slot 0 a stub returning the
    // entry itself unless `keep_slot_0`.
    static void install(std::uint32_t h, const char* text, bool keep_slot_0 = false) {
        const std::uint64_t lookup = function_address(TEXT_LOOKUP);
        hash = h;
        // The trampoline is 30 bytes: the 16 that the patch will overwrite, a 6-byte jump, and the
        // 8-byte address it reads from right behind itself. That address is lookup + 16, where the
        // original code goes on. The copied bytes run at a new address, so this works only for
        // whole instructions that do not depend on their position.
        trampoline = platform::allocate(64, platform::Protection::read_write_execute);
        std::vector<std::uint8_t> code(16);
        std::memcpy(code.data(), reinterpret_cast<const void*>(lookup), 16);
        const std::uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
        code.insert(code.end(), jump, jump + 6);
        const std::uint64_t back = lookup + 16;
        code.resize(30);
        std::memcpy(code.data() + 22, &back, 8);
        std::memcpy(reinterpret_cast<void*>(trampoline), code.data(), code.size());
        platform::flush_instruction_cache(trampoline, code.size());

        using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);
        const std::uint32_t context[2] = {0, 0xFFFFFFFF};
        // Called before the patch is written, so the game's own code answers, and the entry it
        // returns is the model for the new one.
        const std::uint64_t sample = reinterpret_cast<Lookup>(lookup)(reinterpret_cast<std::uint64_t>(context), SAMPLE, 1, 0);
        ASSERT_NE(sample, 0u);
        // Layout of the block: the copied table of 8 slots at 0, the stub at 0x40, the entry at
        // 0x80 and the text at 0x100. The entry is two pointers, to its table and to its text.
        const std::uint64_t block = platform::allocate(4096, platform::Protection::read_write_execute);
        std::memcpy(reinterpret_cast<void*>(block), reinterpret_cast<const void*>(peek<std::uint64_t>(sample)), 64);
        const std::uint8_t stub[4] = {0x48, 0x89, 0xC8, 0xC3};
        std::memcpy(reinterpret_cast<void*>(block + 0x40), stub, 4);
        if (!keep_slot_0) poke<std::uint64_t>(block, block + 0x40);
        std::strcpy(reinterpret_cast<char*>(block + 0x100), text);
        poke<std::uint64_t>(block + 0x80, block);
        poke<std::uint64_t>(block + 0x88, block + 0x100);
        entry = block + 0x80;

        std::vector<std::uint8_t> patch = {0xFF, 0x25, 0, 0, 0, 0};
        const auto target = reinterpret_cast<std::uint64_t>(&detour);
        patch.resize(14);
        std::memcpy(patch.data() + 6, &target, 8);
        // Two one-byte fillers bring the 14-byte jump to 16, the same length the trampoline
        // copied, so no piece of an old instruction is left behind it.
        patch.push_back(0x90);
        patch.push_back(0x90);
        // The first two bytes become a jump to itself, which holds any thread that enters while
        // the rest is written. The real first two bytes go in last and open the way. Written in
        // another order, a thread could run a jump with half an address.
        write_code(lookup, {0xEB, 0xFE});
        write_code(lookup + 2, std::vector<std::uint8_t>(patch.begin() + 2, patch.end()));
        write_code(lookup, {0xFF, 0x25});
    }

    static void remove() {
        const std::uint64_t lookup = function_address(TEXT_LOOKUP);
        // The same three steps as in install, this time ending with the original bytes.
        write_code(lookup, {0xEB, 0xFE});
        std::vector<std::uint8_t> own(TEXT_LOOKUP_PROLOGUE.begin(), TEXT_LOOKUP_PROLOGUE.end());
        write_code(lookup + 2, std::vector<std::uint8_t>(own.begin() + 2, own.end()));
        write_code(lookup, {own[0], own[1]});
    }
};

TEST_F(RadioText, APatchedLookupAnswersItsOwnLabelsAndPassesTheRestOn) {
    const std::uint32_t label = game_label_hash("1885434416N");
    Patch::install(label, "My Station");
    EXPECT_EQ(look_up_text(label), "My Station");
    EXPECT_EQ(look_up_text(SAMPLE), "Radio");
    EXPECT_EQ(station_name(default_game_stations()[4].id), "Pop Tower");
    EXPECT_EQ(look_up_text(0x12345678), std::nullopt);

    // A display entry of the plug-in's names it on the wheel.
    const std::uint64_t manager = radio_manager();
    const std::uint64_t old_table = peek<std::uint64_t>(manager + 0x8);
    const std::uint16_t count = peek<std::uint16_t>(manager + 0x10);
    // Two entries more than are in use: one for the new station and one for the zero entry that
    // must follow the last.
    const std::uint64_t table = platform::allocate(24 * (count + 2), platform::Protection::read_write);
    std::memcpy(reinterpret_cast<void*>(table), reinterpret_cast<const void*>(old_table), 24 * count);
    poke<std::uint32_t>(table + 24 * count, 0xABCD);
    poke<std::uint32_t>(table + 24 * count + 4, label);
    // The larger table is in place before the count grows, so the count never runs past the end of
    // the old one.
    poke<std::uint64_t>(manager + 0x8, table);
    // The count and its copy are neighbouring 16-bit values, and multiplying by 0x10001 writes
    // both at once: 9 gives 0x00090009.
    poke<std::uint32_t>(manager + 0x10, (count + 1u) * 0x10001u);
    EXPECT_EQ(station_name(0xABCD), "My Station");

    Patch::remove();
    // The added display entry still refers to this label, but with the detour gone the game has no
    // text for it.
    EXPECT_EQ(look_up_text(label), std::nullopt);
    EXPECT_EQ(look_up_text(SAMPLE), "Radio");
    EXPECT_TRUE(game_problems().empty()) << game_problems().front();
}

TEST_F(RadioText, AnEntryThatKeepsTheGamesOwnFirstSlotIsNotShown) {
    const std::uint32_t label = game_label_hash("1885434418N");
    // With slot 0 left as the game's own function, the lookup still returns the entry, but the
    // game does not accept it as a text and reports one problem.
    Patch::install(label, "Broken", true);
    EXPECT_EQ(look_up_text(label), std::nullopt);
    EXPECT_EQ(game_problems().size(), 1u);
    Patch::remove();
}

TEST_F(RadioText, SongTextsFollowTheLabelNumberOfTheTrackReference) {
    const std::uint64_t b = testing::make_block(0x4242);
    ASSERT_NE(b, 0u);
    EXPECT_FALSE(now_playing(game_stations()[0]).has_value());
    // The number stored here is turned into a label with a letter added, so 7001 asks for "7001S".
    poke<std::uint32_t>(b + 0x944, 7001);
    Patch::install(game_label_hash("7001S"), "A Title");
    const auto shown = now_playing(b);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->title, "A Title");
    // The detour answers a single hash, so the artist's label goes to the game, which does not
    // know it. A missing artist must not hide the title.
    EXPECT_EQ(shown->artist, std::nullopt);
    Patch::remove();
}

TEST_F(RadioText, TheRadioManagerPointerCanBeMissingOrUnreadable) {
    const std::uint64_t at = game_base() + RADIO_MANAGER_POINTER_OFFSET;
    std::uint64_t pointer = 0;
    ASSERT_EQ(platform::read_memory(at, &pointer, 8), 8u);
    EXPECT_EQ(pointer, radio_manager());

    GameFaults faults;
    // The pointer itself can still be read and is not null, but nothing can be read behind it. A
    // null check alone would not notice this.
    faults.manager = ManagerPointer::unreadable;
    set_game_faults(faults);
    ASSERT_EQ(platform::read_memory(at, &pointer, 8), 8u);
    EXPECT_NE(pointer, 0u);
    std::uint32_t count = 0;
    EXPECT_EQ(platform::read_memory(pointer + 0x840, &count, 4), 0u);

    faults.manager = ManagerPointer::none;
    set_game_faults(faults);
    ASSERT_EQ(platform::read_memory(at, &pointer, 8), 8u);
    EXPECT_EQ(pointer, 0u);
    // The fault changes only what is found at the pointer's address in the image. The list the
    // game works with is untouched, so its stations are all still there.
    EXPECT_EQ(radio_stations().size(), default_game_stations().size()) << "the game keeps its own radio";
}

} // namespace
} // namespace standin_game
