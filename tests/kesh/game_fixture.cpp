#include "game_fixture.h"

#include <gmock/gmock.h>

#include <atomic>

#include "host/palvohook_control.h"
#include "kesh/audio_hooks.h"
#include "kesh/layout.h"
#include "kesh/station_block.h"
#include "kesh/text_lookup.h"
#include "kesh/unload.h"
#include "station_audio.h"

namespace kesh_test {

void forward_to_station_audio(std::uint32_t id, std::uint32_t generation, std::int16_t* out,
                                         std::uint64_t count) {
    pull_station_audio(id, generation, out, count);
}

void GameTest::SetUp() {
    make_game();
}

// The game's audio is stopped first, so no hook can be running when IN_HOOK is read and the image
// is destroyed.
void GameTest::TearDown() {
    standin_game::stop_game_audio();
    EXPECT_THAT(standin_game::game_problems(), ::testing::IsEmpty());
    EXPECT_EQ(IN_HOOK.load(), 0u);
    forget_text_lookup_for_tests();
    REAPPLY_RADIO.store(false);
    RADIO_RELEASED.store(false); // a new game and a new plug-in, as after a reload
    standin_game::destroy_game_image();
}

// May be called again within a test to replace the image SetUp made. A failed assert leaves only
// this function, not the test that called it.
void GameTest::make_game(const standin_game::ImageOptions& options) {
    standin_game::stop_game_audio();
    forget_text_lookup_for_tests();
    const auto made = standin_game::create_game_image(options);
    ASSERT_TRUE(made);
    palvohook_reset();
    ASSERT_TRUE(check_game_build(*made, &forward_to_station_audio));
    radio = RadioState{};
    radio.volume = -3.0f;
}

std::uint32_t GameTest::fresh_station_id() {
    static std::atomic<std::uint32_t> next{0x5EA10000};
    return next.fetch_add(1);
}

std::vector<std::string> GameTest::log_lines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < palvohook_log_count(); ++i) {
        char text[1024];
        if (palvohook_log_line(i, text, sizeof text) < 0) continue;
        std::string line = text;
        const std::string prefix = "palvoradio: ";
        // Only a prefix at the very start is removed; other lines stay whole.
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
        lines.push_back(line);
    }
    return lines;
}

// Returns 0 on failure, so callers assert on that before they use the address.
std::uint64_t GameTest::prepared_block(const std::string& name, std::optional<std::uint16_t> slot) {
    last_info = StationInfo{std::nullopt, name, fresh_station_id()};
    const auto block = prepare_station_block(radio, last_info, standin_game::game_stations(), slot, 9000);
    EXPECT_TRUE(block) << name;
    return block.value_or(0);
}

void GameTest::put_on_radio(const std::vector<std::uint64_t>& blocks) {
    const std::uint64_t manager = standin_game::radio_manager();
    auto count = peek<std::uint32_t>(manager + manager_field::COUNT);
    for (const std::uint64_t block : blocks) {
        const std::uint64_t entry[1] = {block};
        // New entries go behind the last one: with 8 stations listed, the first is written 64
        // bytes into the list. The count and the changed mark follow only when the entries are in
        // place.
        ASSERT_TRUE(write_game_u64s(manager + manager_field::LIST + 8 * count++, entry));
    }
    const std::uint32_t counted[1] = {count};
    const std::uint8_t changed[1] = {1};
    ASSERT_TRUE(write_game_u32s(manager + manager_field::COUNT, counted));
    ASSERT_TRUE(write_game_bytes(manager + manager_field::CHANGED, changed));
    // The game gives the new stations their slot values on its next frame.
    standin_game::run_game_frame(0);
    // This comes after the frame because an emitter cannot start without its slot value.
    for (const std::uint64_t block : blocks)
        call_game_function<void>(game_function::RESTART_EMITTER, block + block_field::EMITTER, 0.0);
}

void GameTest::tune_and_run(std::uint64_t station, std::uint32_t frames) {
    standin_game::tune_radio(station);
    standin_game::run_game_frame(frames);
}

} // namespace kesh_test
