// Logo textures in the game: the lookup, the loader with its limits, and
// the logo field of new display entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "hash.h"
#include "host/palvohook_control.h"
#include "kesh/textures.h"
#include "logo.h"
#include "platform/platform.h"
#include "radio_fixture.h"
#include "text.h"
#include "texture_file.h"

namespace {

using standin_game::loaded_textures;

constexpr std::uint64_t KNOWN_LOGO = 0x4B4E4F574E;
const std::string FULL = "the game holds no more logos: restart the game to see the new ones";

class LogoTextures : public radio_test::RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvo-kesh-textures-" + std::to_string(platform::current_process_id()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Station 7 carries the logo in the game image itself, so the lookup finds this hash
        // without a file being loaded. It has to be set before start_game, which builds the game
        // from these options.
        options_.stations[7].logo_texture = texture_name_hash(KNOWN_LOGO);
        start_game(options_);
    }
    void TearDown() override {
        GameTest::TearDown();
        // The error_code overload does not throw, so a file that cannot be removed does not fail a
        // test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // A texture file holding the logo's texture, at `path`.
    static void write_texture(const std::filesystem::path& path, std::uint64_t logo) {
        // The header carries the hash of the logo's texture name, the same hash the tests look up
        // afterwards. An ASSERT here only leaves this helper: the calling test goes on, with its
        // failure recorded.
        const auto stream = deflate_payload(std::vector<std::uint8_t>(TEXTURE_PAYLOAD_SIZE, 0x5A));
        ASSERT_TRUE(stream);
        ASSERT_TRUE(platform::write_whole_file(path, texture_file_bytes(*stream, texture_name_hash(logo))));
    }
    std::filesystem::path texture(std::uint64_t logo) {
        const auto path = folder_ / (hex16(logo) + ".ttpf");
        write_texture(path, logo);
        return path;
    }

    standin_game::ImageOptions options_;
    std::filesystem::path folder_;
};

TEST_F(LogoTextures, AKnownTextureIsFoundWithoutTheCountOrTheLoader) {
    EXPECT_TRUE(find_game_texture(texture_name_hash(KNOWN_LOGO)));
    EXPECT_FALSE(find_game_texture(texture_name_hash(KNOWN_LOGO + 1)));
    // A full table and a loader that is not ready: neither is looked at.
    standin_game::set_texture_file_count(240);
    // The file does not exist and the table is full, so true can only come from the lookup, which
    // has to be asked before the path, the count or the loader.
    EXPECT_TRUE(register_logo_texture(KNOWN_LOGO, folder_ / "missing.ttpf"));
    EXPECT_TRUE(loaded_textures().empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(LogoTextures, TheGameHoldsAtMost240Files) {
    struct Case {
        std::uint32_t count;
        bool loaded;
    };
    // 239 is the last count that leaves room, for the 240th file. 241 is tried as well, so that a
    // test for exactly 240 would not be enough.
    for (const Case c : {Case{239, true}, Case{240, false}, Case{241, false}}) {
        SCOPED_TRACE(c.count);
        // Drops the log lines of the case before, as each refused case expects its own single
        // line.
        palvohook_reset();
        // Each case has a logo of its own, for example 0x100EF for 239. With one logo for all, the
        // texture loaded in the first case would be found in the next ones and the count would not
        // matter.
        const std::uint64_t logo = 0x10000 + c.count;
        const auto path = texture(logo);
        standin_game::set_texture_file_count(c.count);
        EXPECT_EQ(register_logo_texture(logo, path), c.loaded);
        EXPECT_EQ(find_game_texture(texture_name_hash(logo)), c.loaded);
        if (c.loaded) {
            ASSERT_FALSE(loaded_textures().empty());
            EXPECT_EQ(loaded_textures().back().path, path_to_utf8(path));
            EXPECT_TRUE(log_lines().empty());
        } else {
            EXPECT_EQ(log_lines(), std::vector<std::string>{FULL});
        }
    }
    // One load over all three cases: the refused ones never reached the loader.
    EXPECT_EQ(loaded_textures().size(), 1u);
}

TEST_F(LogoTextures, ThePathIsAFileOfAtMost250Bytes) {
    const std::size_t folder_bytes = path_to_utf8(folder_).size() + 1; // with the separator
    // Keeps the subtraction in `named` from wrapping below zero when the temporary folder has a
    // long path; at least six letters remain for the file name.
    ASSERT_LT(folder_bytes + 10, 250u);
    const auto named = [&](std::size_t total) {
        // With 40 folder bytes, a total of 250 gives 250 - 40 - 5 = 205 letters, and the 5 bytes
        // of the extension fill it up.
        return folder_ / (std::string(total - folder_bytes - 5, 'p') + ".ttpf");
    };
    const auto exact = named(250);
    ASSERT_EQ(path_to_utf8(exact).size(), 250u);
    write_texture(exact, 250);
    EXPECT_TRUE(register_logo_texture(250, exact));
    const auto longer = named(251);
    // The file is really there, so the refusal comes from its length and not from a missing file.
    write_texture(longer, 251);
    EXPECT_FALSE(register_logo_texture(251, longer));

    // No file, a folder, a text with a NUL in it (it would name the file before the NUL).
    const auto plain = texture(0x600);
    EXPECT_FALSE(register_logo_texture(0x601, folder_ / "none.ttpf"));
    std::filesystem::create_directories(folder_ / "folder.ttpf");
    EXPECT_FALSE(register_logo_texture(0x602, folder_ / "folder.ttpf"));
    // A C string call would stop at the NUL and open the file of 0x600, which exists and is valid.
    // That logo was only written, never registered, so the lookup cannot answer for it either.
    std::filesystem::path::string_type with_nul = plain.native();
    with_nul.push_back(0);
    with_nul.push_back('x');
    EXPECT_FALSE(register_logo_texture(0x600, std::filesystem::path(with_nul)));
    EXPECT_EQ(loaded_textures().size(), 1u);
    EXPECT_TRUE(log_lines().empty()) << "a refused path is quiet";
}

TEST_F(LogoTextures, NothingIsLoadedBeforeTheGameCanLoadTextures) {
    options_.texture_loader_ready = false;
    start_game(options_);
    // The file is valid and its logo unknown to the game, which leaves the loader as the reason
    // for the refusal.
    EXPECT_FALSE(register_logo_texture(0x700, texture(0x700)));
    EXPECT_TRUE(loaded_textures().empty());
}

TEST_F(LogoTextures, FunctionsOfAnotherBuildAreNeverCalled) {
    for (const std::size_t code : {standin_game::TEXTURE_LOOKUP, standin_game::TEXTURE_LOADER}) {
        SCOPED_TRACE(code);
        palvohook_reset();
        options_.faults.different_function = code;
        start_game(options_);
        EXPECT_FALSE(register_logo_texture(0x800, texture(0x800)));
        // The two functions are judged separately: with only the loader replaced, the lookup still
        // finds the known logo, and new entries still carry its hash.
        EXPECT_EQ(find_game_texture(texture_name_hash(KNOWN_LOGO)), code != standin_game::TEXTURE_LOOKUP);
        EXPECT_TRUE(loaded_textures().empty());
        EXPECT_TRUE(log_lines().empty());
        const auto entries = logo_texture_hashes({{1, 2, KNOWN_LOGO}});
        EXPECT_EQ(entries.front().logo_texture,
                  code == standin_game::TEXTURE_LOOKUP ? 0 : texture_name_hash(KNOWN_LOGO));
    }
}

TEST_F(LogoTextures, NewEntriesCarryTheTextureOnlyWhenTheGameKnowsIt) {
    // A logo the game does not know and no logo at all both end as 0 in the entry.
    const auto entries = logo_texture_hashes({{0xA1, 0x1A, KNOWN_LOGO}, {0xA2, 0x2A, std::uint64_t{0x999}},
                                              {0xA3, 0x3A, std::nullopt}});
    const std::vector<StationDisplayEntry> expected = {
        {0xA1, 0x1A, texture_name_hash(KNOWN_LOGO), 0}, {0xA2, 0x2A, 0, 0}, {0xA3, 0x3A, 0, 0}};
    EXPECT_EQ(entries, expected);
}

} // namespace
