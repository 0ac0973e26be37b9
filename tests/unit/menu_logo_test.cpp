// Logo textures: asked of the host once per image file for the life of the
// menu state, failures remembered.
#include <gtest/gtest.h>

#include "draw_recorder.h"
#include "folders.h"
#include "hash.h"
#include "menu_logo.h"
#include "text.h"

namespace {

using namespace draw_recorder;

// The map holds an optional texture for each path, so a refusal takes an entry just as a success
// does. Three frames of three lookups therefore leave three host requests and three entries. The
// refused bad.png uses up no texture number: a.png gets 0 and b.jpg gets 1.
TEST(LookupLogoTexture, AsksTheHostOncePerPath) {
    const HostApi host = recording_host();
    record().failing.insert("bad.png");
    LogoTextures textures;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(lookup_logo_texture(&host, textures, "a.png"), 0);
        EXPECT_EQ(lookup_logo_texture(&host, textures, "bad.png"), std::nullopt);
        EXPECT_EQ(lookup_logo_texture(&host, textures, "b.jpg"), 1);
    }
    EXPECT_EQ(record().texture_paths, (std::vector<std::string>{"a.png", "bad.png", "b.jpg"}));
    EXPECT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures.at("bad.png"), std::nullopt) << "the failure is remembered";

    // A copy of the host with a null createTexture covers a host that can't load textures. The
    // lookup must test the pointer before calling it, and the empty answer is still stored, hence
    // one entry after two lookups.
    HostApi without = host;
    without.createTexture = nullptr;
    LogoTextures none;
    EXPECT_EQ(lookup_logo_texture(&without, none, "a.png"), std::nullopt);
    EXPECT_EQ(lookup_logo_texture(&without, none, "a.png"), std::nullopt);
    EXPECT_EQ(none.size(), 1u);
}

TEST(LookupLogoTexture, APathThatIsNoUnicodeTextIsNeverAskedFor) {
    const HostApi host = recording_host();
    LogoTextures textures;
    // Natively a name of bytes that are no UTF-8; on Windows an unpaired surrogate.
    std::filesystem::path broken;
    // The size of the path's character type picks the broken name for the platform. The byte 0xFF
    // occurs nowhere in UTF-8, and 0xD800 is half of a surrogate pair.
    if constexpr (sizeof(std::filesystem::path::value_type) == 1) broken = std::filesystem::path(std::string("logo\xFF.png"));
    else broken = std::filesystem::path(std::wstring(L"logo\xD800.png"));
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(lookup_logo_texture(&host, textures, broken), std::nullopt);
    EXPECT_TRUE(record().texture_paths.empty());
    // Unlike a refusal by the host, this one leaves no entry, so the second lookup judges the path
    // afresh.
    EXPECT_TRUE(textures.empty()) << "nothing remembered";
}

TEST(DrawStationLogo, TheCachedPngOrAPlaceholder) {
    const ScreenMetrics m = metrics_for(1920, 1080);
    const HostApi host = recording_host();
    LogoTextures textures;
    const std::uint64_t hash = 0xabcull;
    draw_station_logo(&host, m, textures, hash, {100, 200, 50, 50}, "+");
    ASSERT_EQ(record().calls.size(), 1u);
    EXPECT_EQ(record().calls[0].kind, Call::image);
    // The file name is the hash as 16 hexadecimal digits padded with zeros.
    EXPECT_EQ(record().texture_paths[0], path_to_utf8(logos_dir() / "0000000000000abc.png"));

    record().calls.clear();
    draw_station_logo(&host, m, textures, std::nullopt, {100, 200, 50, 50}, "+");
    ASSERT_EQ(record().calls.size(), 2u);
    EXPECT_EQ(record().calls[0].colour, 0xFFF4E017u);
    const Pixels square = pixels(record().calls[0], m);
    EXPECT_NEAR(square.x, 100, 1e-3);
    EXPECT_NEAR(square.w, 50, 1e-3);
    const Call& plus = record().calls[1];
    EXPECT_EQ(plus.text, "+");
    EXPECT_EQ(plus.alignment, 1);
    // The plus is centred (alignment 1), so its x is the middle of the square: 100 + 50 / 2 = 125.
    EXPECT_NEAR(plus.x * 1920, 125, 1e-3);
    EXPECT_NEAR(plus.y * 1080, 201, 1e-3); // 225 - 23.68 = 201.32
    EXPECT_FLOAT_EQ(plus.size, 32.0f / 1080);
    // Only the calls were cleared, not the texture paths, so a count of 1 shows that the
    // placeholder asked for no image.
    EXPECT_EQ(record().texture_paths.size(), 1u);
}

} // namespace
