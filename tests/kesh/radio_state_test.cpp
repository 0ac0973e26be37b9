// The radio state's bookkeeping: when the wanted stations count as changed,
// which logo is handed to the game, and the station the car is tuned to.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hash.h"
#include "host/palvohook_control.h"
#include "kesh/blocks.h"
#include "kesh/layout.h"
#include "kesh/memory.h"
#include "kesh/radio.h"
#include "kesh/textures.h"
#include "logo.h"
#include "platform/platform.h"
#include "radio_fixture.h"
#include "texture_file.h"

namespace {

using standin_game::loaded_textures;

// The fields of StationInfo are filled in the reverse order of these parameters: logo, name, id.
StationInfo info(std::uint32_t id, std::string name, std::optional<std::uint64_t> logo) {
    return StationInfo{logo, std::move(name), id};
}

TEST(RadioStateInfos, OnlyAChangeMakesTheStateUnapplied) {
    const std::vector<StationInfo> base = {info(1, "One", 0x11), info(2, "Two", std::nullopt)};
    struct Case {
        const char* what;
        std::vector<StationInfo> infos;
        float volume;
        bool applied;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"the same", base, -3.0f, true},
        {"another logo", {info(1, "One", 0x12), base[1]}, -3.0f, false},
        {"a logo where there was none", {base[0], info(2, "Two", 0x22)}, -3.0f, false},
        {"no logo where there was one", {info(1, "One", std::nullopt), base[1]}, -3.0f, false},
        {"another name", {info(1, "one", 0x11), base[1]}, -3.0f, false},
        {"another id", {info(3, "One", 0x11), base[1]}, -3.0f, false},
        {"one station fewer", {base[0]}, -3.0f, false},
        {"another order", {base[1], base[0]}, -3.0f, false},
        {"another volume", base, -2.5f, false},
        {"a volume that is not a number", base, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RadioState state;
        state.set_infos(base, -3.0f);
        // Set by hand to stand for a finished apply. The second set_infos must then either leave
        // it alone or clear it, which is what each case checks.
        state.applied = true;
        state.set_infos(c.infos, c.volume);
        EXPECT_EQ(state.applied, c.applied);
        EXPECT_EQ(state.infos.size(), c.infos.size());
        // A NaN fails every equality check, so whether both volumes are NaN is compared first and
        // their values only when they are numbers.
        EXPECT_EQ(std::isnan(state.volume), std::isnan(c.volume));
        if (!std::isnan(c.volume)) {
            EXPECT_EQ(state.volume, c.volume);
        }
    }
    RadioState state;
    state.set_infos(base, nan);
    state.applied = true;
    state.set_infos(base, nan);
    EXPECT_FALSE(state.applied) << "a NaN is never equal, not even to itself";
}

class RadioLogos : public radio_test::RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvo-kesh-logos-" + std::to_string(platform::current_process_id()));
        // A folder left by an earlier process with the same id could hold logos that would wrongly
        // count as ready.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        GameTest::TearDown();
        // With an error code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Writes a texture file whose payload is one repeated byte, under the logo's hash as file
    // name, and checks that it counts as ready. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    void make_ready(std::uint64_t logo) const {
        const auto stream = deflate_payload(std::vector<std::uint8_t>(TEXTURE_PAYLOAD_SIZE, 0x33));
        ASSERT_TRUE(stream);
        ASSERT_TRUE(platform::write_whole_file(folder_ / (hex16(logo) + ".ttpf"),
                                               texture_file_bytes(*stream, texture_name_hash(logo))));
        ASSERT_TRUE(texture_file_ready(folder_, logo));
    }
    std::filesystem::path folder_;
};

TEST_F(RadioLogos, OneReadyLogoPerCallAndEachOnlyOnce) {
    constexpr std::uint64_t A = 0xA0A0, B = 0xB0B0, C = 0xC0C0;
    RadioState state;
    state.set_infos({info(1, "One", A), info(2, "Two", std::nullopt), info(3, "Three", B), info(4, "Four", C)}, 0);
    make_ready(B);
    make_ready(C);

    state.applied = true;
    EXPECT_TRUE(state.register_logos(folder_)) << "A is not ready yet: B is handed over";
    EXPECT_FALSE(state.applied) << "the display table is written again with the logo";
    EXPECT_EQ(state.logo_hashes, (std::vector<std::uint64_t>{B}));
    EXPECT_TRUE(find_game_texture(texture_name_hash(B)));

    // The game refuses C: it is never offered again, even once it could be loaded.
    standin_game::set_texture_file_count(240);
    state.applied = true;
    // A refused logo changes nothing on display, so the call returns false and applied stays true.
    // C is still recorded in logo_hashes, and that record is what keeps it from being offered
    // again.
    EXPECT_FALSE(state.register_logos(folder_));
    EXPECT_TRUE(state.applied);
    EXPECT_EQ(state.logo_hashes, (std::vector<std::uint64_t>{B, C}));
    standin_game::set_texture_file_count(0);
    // Nothing is left to offer although the game would load textures again: B and C are recorded
    // and A has no file yet.
    EXPECT_FALSE(state.register_logos(folder_));
    EXPECT_EQ(loaded_textures().size(), 1u);

    make_ready(A);
    EXPECT_TRUE(state.register_logos(folder_));
    // The hashes stand in the order the logos were offered, not in station order: A belongs to the
    // first station but comes last.
    EXPECT_EQ(state.logo_hashes, (std::vector<std::uint64_t>{B, C, A}));
    EXPECT_FALSE(state.register_logos(folder_));
    EXPECT_EQ(loaded_textures().size(), 2u);
    // One line for the refusal of C; the calls after it add no more.
    EXPECT_EQ(log_lines_starting("the game holds no more logos").size(), 1u);
}

class TunedStation : public radio_test::RadioTest {};

TEST_F(TunedStation, IsOnlyEverOneOfThePluginsBlocks) {
    const std::uint64_t manager = standin_game::radio_manager();
    const auto block = create_station_block(STATION_BLOCK_SIZE);
    ASSERT_TRUE(block);
    const std::uint32_t id[1] = {0x7E57ED};
    ASSERT_TRUE(write_game_u32s(*block + block_field::STATION_ID, id));

    EXPECT_FALSE(read_tuned_station()) << "tuned to nothing";
    // 0xF60 is where the manager holds the address of the tuned station; the test moves it from
    // block to block.
    radio_test::poke<std::uint64_t>(manager + 0xF60, standin_game::game_stations()[2]);
    EXPECT_FALSE(read_tuned_station()) << "a game station";
    radio_test::poke<std::uint64_t>(manager + 0xF60, *block);
    EXPECT_EQ(read_tuned_station(), 0x7E57EDu);
    // An address inside a listed block is not enough: it has to be the block's start.
    radio_test::poke<std::uint64_t>(manager + 0xF60, *block + 8);
    EXPECT_FALSE(read_tuned_station()) << "not a listed block";

    // Back to the address that gave an id above, so the empty results below can come only from the
    // manager pointer.
    radio_test::poke<std::uint64_t>(manager + 0xF60, *block);
    standin_game::GameFaults faults;
    faults.manager = standin_game::ManagerPointer::none;
    standin_game::set_game_faults(faults);
    EXPECT_FALSE(read_tuned_station());
    faults.manager = standin_game::ManagerPointer::unreadable;
    standin_game::set_game_faults(faults);
    EXPECT_FALSE(read_tuned_station());
}

} // namespace
