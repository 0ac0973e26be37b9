// The plug-in's labels in the game's text lookup: label texts, the text
// slots, the detour and the patch over the lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

#include "game_fixture.h"
#include "hash.h"
#include "kesh/audio_hooks.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/text_lookup.h"
#include "kesh/text_patch.h"
#include "kesh/text_slots.h"

namespace kesh_test {
namespace {

using ::testing::ElementsAre;
using standin_game::look_up_text;
using Lookup = std::uint64_t(PALVO_CALL*)(std::uint64_t, std::uint32_t, std::uint64_t, std::uint64_t);

Lookup game_lookup() {
    return reinterpret_cast<Lookup>(standin_game::function_address(standin_game::TEXT_LOOKUP));
}

std::uint64_t text_context() {
    alignas(8) static const std::uint32_t context[2] = {0, 0xFFFFFFFF};
    return reinterpret_cast<std::uint64_t>(context);
}

TEST(Labels, NumbersAndTextsOfARegistryIndex) {
    struct Case {
        std::size_t index;
        std::uint32_t number;
        const char* number_text;
    };
    const Case cases[] = {
        {0, 1885434416, "1885434416"},
        {3, 1885434422, "1885434422"},
        {999, 1885436414, "1885436414"},
        {0x80000000u, 1885434416, "1885434416"}, // unsigned 32-bit arithmetic
    };
    for (const Case& c : cases) {
        const std::uint32_t n = label_number(c.index);
        EXPECT_EQ(n, c.number) << c.index;
        const std::string text = c.number_text;
        EXPECT_EQ(name_label_hash(n), label_hash(text + "N")) << c.index;
        // The song texts alternate between L and L + 1.
        EXPECT_EQ(title_label_hash(n + 1), label_hash(std::to_string(c.number + 1) + "S")) << c.index;
        EXPECT_EQ(artist_label_hash(n), label_hash(text + "A")) << c.index;
        EXPECT_EQ(artist_label_hash(n + 1), label_hash(std::to_string(c.number + 1) + "A")) << c.index;
    }
    EXPECT_EQ(name_label_hash(label_number(0)), standin_game::game_label_hash("1885434416N"));
}

TEST(Labels, TextsAreCutAtACharacterBoundaryAtOrBelow255Bytes) {
    const std::string a254(254, 'a');
    struct Case {
        std::string text;
        std::size_t kept;
    };
    const Case cases[] = {
        {std::string(300, 'x'), 255},
        {std::string(255, 'x'), 255},
        {std::string(256, 'x'), 255},
        {a254 + "\xC3\xA9" + "tail", 254},                 // é would end at byte 256
        {std::string(253, 'a') + "\xC3\xA9" + "tail", 255}, // é ends at byte 255
        {std::string(253, 'a') + "\xE2\x82\xAC" + "b", 253}, // € over bytes 253 to 255
        {std::string(252, 'a') + "\xF0\x9F\x8E\xB5" + "b", 252},
        {std::string(251, 'a') + "\xF0\x9F\x8E\xB5" + "b", 255},
        {"", 0},
    };
    for (const Case& c : cases) {
        const std::string_view cut = cut_label_text(c.text);
        EXPECT_EQ(cut.size(), c.kept) << c.text.size();
        EXPECT_EQ(cut, std::string_view(c.text).substr(0, c.kept));
    }
}

using TextLookup = GameTest;

TEST_F(TextLookup, ANameIsAnsweredThroughTheGamesLookupAndGameTextsStillAre) {
    EXPECT_EQ(text_trampoline(), 0u);
    ASSERT_TRUE(register_station_name(3, "Night Owl"));
    EXPECT_NE(text_trampoline(), 0u);
    EXPECT_EQ(look_up_text(name_label_hash(label_number(3))), "Night Owl");
    EXPECT_EQ(look_up_text(SAMPLE_TEXT_LABEL), "Radio");
    const auto coast = standin_game::default_game_stations().front();
    EXPECT_EQ(standin_game::station_name(coast.id), coast.name);
    EXPECT_EQ(look_up_text(name_label_hash(label_number(4))), std::nullopt);
    EXPECT_EQ(IN_HOOK.load(), 0u);
    EXPECT_THAT(log_lines(), ::testing::IsEmpty());
}

TEST_F(TextLookup, ALongNameIsStoredCut) {
    const std::string name = std::string(253, 'n') + "\xE2\x82\xAC" + std::string(44, 'm');
    ASSERT_TRUE(register_station_name(0, name));
    EXPECT_EQ(look_up_text(name_label_hash(label_number(0))), name.substr(0, 253));
}

TEST_F(TextLookup, HashesThatMeetOnASlotTakeTheNextFreeOne) {
    // Three hashes whose first slot is 0xFFF: the second wraps to slot 0, the third to 1.
    const std::uint32_t a = 0x12345FFF;
    const std::uint32_t b = a + 0x1000;
    const std::uint32_t c = a + 0x7000;
    ASSERT_TRUE(register_text(a, "first"));
    ASSERT_TRUE(register_text(b, "second"));
    ASSERT_TRUE(register_text(c, "third"));
    EXPECT_EQ(text_slot_hash(0xFFF), a);
    EXPECT_EQ(text_slot_hash(0), b);
    EXPECT_EQ(text_slot_hash(1), c);
    EXPECT_EQ(look_up_text(a), "first");
    EXPECT_EQ(look_up_text(b), "second");
    EXPECT_EQ(look_up_text(c), "third");
    // A hash of the same first slot that was never registered ends at the free slot 2.
    EXPECT_EQ(find_text_entry(a + 0x2000), std::nullopt);
    EXPECT_EQ(look_up_text(a + 0x2000), std::nullopt);
}

TEST_F(TextLookup, AHashRegisteredAgainKeepsItsSlotAndTakesTheNewText) {
    const std::uint32_t h = 0x0BADC0DE;
    ASSERT_TRUE(register_text(h, "first text"));
    const auto slot = text_slot_for(h);
    const auto entry = find_text_entry(h);
    ASSERT_TRUE(register_text(h + 1, "neighbour"));
    ASSERT_TRUE(register_text(h, "second"));
    EXPECT_EQ(text_slot_for(h), slot);
    EXPECT_EQ(find_text_entry(h), entry);
    EXPECT_EQ(look_up_text(h), "second");
    EXPECT_EQ(look_up_text(h + 1), "neighbour");
}

TEST_F(TextLookup, AllSlotsTakenByOtherHashesRefuseANewOne) {
    for (std::uint32_t s = 0; s < TEXT_SLOT_COUNT; ++s) ASSERT_TRUE(register_text(0x40000000 + s, "x")) << s;
    EXPECT_FALSE(register_text(0x50000000, "one too many"));
    EXPECT_TRUE(register_text(0x40000000 + 17, "again"));
    EXPECT_EQ(look_up_text(0x40000000 + 17), "again");
}

TEST_F(TextLookup, TheDetourPassesAnUnknownHashWithAllFourArgumentsUnchanged) {
    ASSERT_TRUE(register_text(0x600D600D, "ours"));
    const std::uint64_t third = 0xA1B2C3D4E5F60718;
    const std::uint64_t fourth = 0x0102030405060708;
    standin_game::set_call_probe(true);
    game_lookup()(text_context(), 0x12345678, third, fourth);
    const std::uint64_t ours = game_lookup()(text_context(), 0x600D600D, third, fourth);
    standin_game::set_call_probe(false);

    const auto calls = standin_game::probed_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].code, standin_game::TEXT_LOOKUP);
    EXPECT_THAT(calls[0].args, ElementsAre(text_context(), 0x12345678u, third, fourth));
    // For one of ours the game looks up its sample text, and the answer is our entry.
    EXPECT_THAT(calls[1].args, ElementsAre(text_context(), SAMPLE_TEXT_LABEL, 1u, fourth));
    EXPECT_EQ(ours, find_text_entry(0x600D600D));
    EXPECT_EQ(IN_HOOK.load(), 0u);
}

TEST_F(TextLookup, SongTextsAlternateBetweenTheBlocksTwoNumbers) {
    const auto block = create_station_block(STATION_BLOCK_SIZE);
    ASSERT_TRUE(block);
    const auto index = station_block_index(*block);
    ASSERT_TRUE(index);
    const std::uint32_t L = label_number(*index);
    const std::uint32_t id = fresh_station_id();
    const std::uint32_t fields[2] = {0, L};
    const std::uint32_t id_field[1] = {id};
    ASSERT_TRUE(write_game_u32s(*block + block_field::STATION_ID, id_field));
    ASSERT_TRUE(write_game_u32s(*block + block_field::TRACK_REFERENCE_TARGET, fields));

    ASSERT_TRUE(set_song_texts(radio, id, "Blue Train", "Coltrane"));
    EXPECT_EQ(peek<std::uint32_t>(*block + block_field::DISPLAY_LABEL), L + 1);
    EXPECT_EQ(look_up_text(title_label_hash(L + 1)), "Blue Train");
    EXPECT_EQ(look_up_text(artist_label_hash(L + 1)), "Coltrane");

    ASSERT_TRUE(set_song_texts(radio, id, "So What", "Davis"));
    EXPECT_EQ(peek<std::uint32_t>(*block + block_field::DISPLAY_LABEL), L);
    EXPECT_EQ(look_up_text(title_label_hash(L)), "So What");
    EXPECT_EQ(look_up_text(artist_label_hash(L)), "Davis");
    // The texts the block showed before stay until the song after next.
    EXPECT_EQ(look_up_text(title_label_hash(L + 1)), "Blue Train");

    ASSERT_TRUE(set_song_texts(radio, id, "Naima", ""));
    EXPECT_EQ(peek<std::uint32_t>(*block + block_field::DISPLAY_LABEL), L + 1);
    EXPECT_EQ(look_up_text(artist_label_hash(L + 1)), "");

    EXPECT_FALSE(set_song_texts(radio, fresh_station_id(), "No", "Block"));
}

TEST_F(TextLookup, UnhookPutsTheLookupsOwnBytesBack) {
    const std::uint64_t lookup = standin_game::function_address(standin_game::TEXT_LOOKUP);
    ASSERT_TRUE(register_text(0x600D600D, "ours"));
    EXPECT_TRUE(game_bytes_equal(lookup, text_lookup_patch()));
    unhook_text_lookup();
    EXPECT_TRUE(game_bytes_equal(lookup, TEXT_LOOKUP_PROLOGUE));
    EXPECT_EQ(look_up_text(0x600D600D), std::nullopt);
    EXPECT_EQ(look_up_text(SAMPLE_TEXT_LABEL), "Radio");
    // Unloaded, the plug-in does not patch again: its trampoline stays as it was.
    EXPECT_NE(text_trampoline(), 0u);
}

class TextLookupOfAnotherBuild : public GameTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TextLookupOfAnotherBuild, IsNeitherCalledNorPatched) {
    standin_game::ImageOptions options;
    if (GetParam()) options.faults.different_function = standin_game::TEXT_LOOKUP;
    else options.faults.unreadable_function = standin_game::TEXT_LOOKUP;
    make_game(options);
    EXPECT_FALSE(register_station_name(0, "Night Owl"));
    EXPECT_FALSE(register_station_name(1, "Day Owl"));
    EXPECT_EQ(text_trampoline(), 0u);
    const std::string line = "the text lookup does not match this game build: no station name";
    EXPECT_THAT(log_lines(), ElementsAre(line, line));
}
INSTANTIATE_TEST_SUITE_P(DifferentOrUnreadable, TextLookupOfAnotherBuild, ::testing::Bool());

TEST_F(TextLookup, AProtectionChangeTheSystemRefusesLeavesTheLookupAsItIsUntilALaterTry) {
    standin_game::ImageOptions options;
    options.faults.refused_protection = standin_game::TEXT_LOOKUP;
    make_game(options);
    const std::uint64_t lookup = standin_game::function_address(standin_game::TEXT_LOOKUP);
    EXPECT_FALSE(register_text(0x600D0001, "kept"));
    EXPECT_EQ(text_trampoline(), 0u);
    EXPECT_TRUE(game_bytes_equal(lookup, TEXT_LOOKUP_PROLOGUE));
    EXPECT_THAT(log_lines(), ElementsAre("the text lookup does not match this game build: no station name"));

    standin_game::set_game_faults({});
    ASSERT_TRUE(register_text(0x600D0002, "later"));
    EXPECT_NE(text_trampoline(), 0u);
    // The text of the failed registration stayed in its slot.
    EXPECT_EQ(look_up_text(0x600D0001), "kept");
    EXPECT_EQ(look_up_text(0x600D0002), "later");
}

TEST_F(TextLookup, AShortReadOfTheLookupCountsAsAnotherBuild) {
    standin_game::ImageOptions options;
    options.faults.short_read_function = standin_game::TEXT_LOOKUP;
    make_game(options);
    EXPECT_FALSE(register_text(0x600D0001, "no"));
    EXPECT_EQ(text_trampoline(), 0u);
    EXPECT_THAT(log_lines(), ElementsAre("the text lookup does not match this game build: no station name"));
}

TEST_F(TextLookup, WithoutTheSampleEntryNoTextAndNoHookCanBeHad) {
    standin_game::ImageOptions options;
    options.faults.no_sample_text = true;
    make_game(options);
    EXPECT_FALSE(ensure_text_block());
    EXPECT_FALSE(register_text(0x600D0001, "no"));
    const std::string line = "no sample text entry: no station name";
    EXPECT_THAT(log_lines(), ElementsAre(line, line));
    EXPECT_EQ(text_trampoline(), 0u);
}

// The head goes through states a thread may execute: the old bytes, the new
// ones, or a jump to itself at the first instruction.
TEST(TextLookupPatch, EveryStateOfTheHeadOnTheWayIsSafeToRun) {
    const std::array<std::uint8_t, 16> old_bytes = TEXT_LOOKUP_PROLOGUE;
    const std::array<std::uint8_t, 16> new_bytes = {0xFF, 0x25, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x90};
    for (const auto& [from, to] : {std::pair(old_bytes, new_bytes), std::pair(new_bytes, old_bytes)}) {
        std::array<std::uint8_t, 16> head = from;
        std::vector<std::array<std::uint8_t, 16>> states;
        write_head_in_order(to, [&](std::size_t offset, const std::uint8_t* source, std::size_t size) {
            ASSERT_LE(offset + size, head.size());
            // The first two bytes always change together.
            ASSERT_TRUE(offset >= 2 || size == 2);
            std::memcpy(head.data() + offset, source, size);
            states.push_back(head);
        });
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), to);
        for (const auto& state : states) {
            const bool waits = state[0] == SELF_JUMP[0] && state[1] == SELF_JUMP[1];
            EXPECT_TRUE(waits || state == from || state == to);
        }
    }
}

// The lookup's head changes while game threads call it. After each of the
// three stores the head as it stands in memory is kept, and after the first
// (the self-jump) a game thread is sent into the lookup: it must wait there
// until the head is whole and then get the new head's answer. While the
// patch is taken off, a second thread calls the lookup all along. None
// runs the lookup's own bytes while they are replaced: a thread inside them
// then would depend on leaving them within the pause.
TEST_F(TextLookup, AGameThreadRunsTheLookupWhileItIsPatchedAndUnpatched) {
    const std::uint32_t ours = 0x600D600D;
    ASSERT_TRUE(register_text(ours, "ours"));
    const std::uint64_t lookup = standin_game::function_address(standin_game::TEXT_LOOKUP);
    const std::uint64_t entry = *find_text_entry(ours);
    const std::uint64_t sample = game_lookup()(text_context(), SAMPLE_TEXT_LABEL, 1, 0);
    ASSERT_NE(sample, 0u);
    using Head = std::array<std::uint8_t, 16>;
    const auto head_now = [lookup] {
        Head head;
        std::memcpy(head.data(), reinterpret_cast<const void*>(lookup), head.size());
        return head;
    };
    const auto with_self_jump = [](Head head) {
        head[0] = SELF_JUMP[0];
        head[1] = SELF_JUMP[1];
        return head;
    };

    // Changes the head from `from` to `to` with a thread sent in after the self-jump.
    const auto change = [&](const Head& from, const Head& to, std::uint64_t answer) {
        ASSERT_EQ(head_now(), from);
        std::vector<Head> states;
        std::atomic<bool> returned{false};
        std::uint64_t answered = 0;
        std::thread sent;
        bool held = true;
        ASSERT_TRUE(write_text_lookup_head(to, [&] {
            states.push_back(head_now());
            if (states.size() == 1 && states[0] == with_self_jump(from)) {
                sent = std::thread([&] {
                    answered = game_lookup()(text_context(), ours, 0, 0);
                    returned.store(true);
                });
            }
            if (states.size() == 2) held = !returned.load();
        }));
        if (head_now() != to) {
            // Lets a thread held at the self-jump go, so that the test can end.
            ADD_FAILURE() << "the head was not written whole";
            write_game_bytes(lookup + 2, std::span(to).subspan(2));
            write_game_bytes(lookup, std::span(to).first(2));
        }
        if (sent.joinable()) sent.join();
        EXPECT_THAT(states, ElementsAre(with_self_jump(from), with_self_jump(to), to));
        EXPECT_TRUE(held) << "the thread sent in ran on before the head was whole";
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(answered, answer);
    };

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> unpatched_calls{0};
    std::atomic<std::uint64_t> wrong{0};
    std::atomic<bool> patched{true};
    std::thread game([&] {
        while (!stop.load()) {
            const bool unpatched = !patched.load();
            const std::uint64_t a = game_lookup()(text_context(), ours, 0, 0);
            // Ours while the patch holds, the game's (none) once it is off.
            if (a != 0 && (a != entry || unpatched)) wrong.fetch_add(1);
            if (game_lookup()(text_context(), SAMPLE_TEXT_LABEL, 1, 0) != sample) wrong.fetch_add(1);
            calls.fetch_add(1);
            if (unpatched) unpatched_calls.fetch_add(1);
        }
    });
    while (calls.load() == 0) std::this_thread::yield();
    change(text_lookup_patch(), TEXT_LOOKUP_PROLOGUE, 0);
    patched.store(false);
    while (unpatched_calls.load() == 0) std::this_thread::yield();
    stop.store(true);
    game.join();
    EXPECT_EQ(wrong.load(), 0u);

    change(TEXT_LOOKUP_PROLOGUE, text_lookup_patch(), entry);
    EXPECT_EQ(look_up_text(ours), "ours");
    EXPECT_EQ(IN_HOOK.load(), 0u);
}

} // namespace
} // namespace kesh_test
