#pragma once
// Shared pieces of the co-op sharing tests: a clean session, station lists and
// settings around each test, the plug-in's folders in a fresh temporary
// folder, logo PNGs, song-list parts and offers made to order.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "config.h"
#include "hash.h"
#include "platform/platform.h"
#include "share_offer.h"
#include "share_session.h"
#include "station.h"
#include "text.h"

namespace share_test {

inline void append_png(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A PNG of one colour.
inline std::string make_png(int width, int height, std::uint8_t shade) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, shade);
    std::string png;
    stbi_write_png_to_func(append_png, &png, width, height, 4, pixels.data(), width * 4);
    return png;
}

inline std::string zlib_compress(const std::string& bytes, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), level);
    out.resize(size);
    return out;
}

inline void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The inflated form of a song list part: count, then duration, title, artist.
inline std::string song_list_bytes(const std::vector<Song>& songs) {
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(songs.size()));
    for (const Song& song : songs) {
        put_u32(out, static_cast<std::uint32_t>(song.duration));
        out += static_cast<char>(song.title.size());
        out += song.title;
        out += static_cast<char>(song.artist.size());
        out += song.artist;
    }
    return out;
}

inline std::vector<Song> peer_songs(std::size_t count, const std::string& prefix = "t") {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < count; ++i)
        songs.push_back(Song{"", prefix + std::to_string(i), "a" + std::to_string(i), 48000 * (10 + i)});
    return songs;
}

inline OfferRecord record(std::uint32_t id, std::string name, std::uint64_t logo = 0x10, std::uint64_t part = 0x20) {
    OfferRecord r;
    r.id = id;
    r.name = std::move(name);
    r.logo = logo;
    r.part = part;
    r.seed = id;
    return r;
}

// An offer sent at the receiver's own clock (no translation).
inline std::string offer_of(const std::vector<OfferRecord>& records, std::uint64_t clock = 0) {
    return write_offer(records, clock);
}

inline void publish_share(bool on) {
    Settings settings;
    settings.share = on;
    publish_settings(std::move(settings));
}

// Empty lists, no session, sharing on and the plug-in's folders (which
// follow the working folder in a test executable) in a fresh folder.
class ShareTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        // Named by the process and the test: two processes may run the same test at once.
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvoradio-share-" + std::to_string(platform::current_process_id()) + "-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "palvoradio" / "logos");
        std::filesystem::current_path(folder_);
        clear();
        publish_share(true);
    }
    void TearDown() override {
        clear();
        publish_settings(Settings{});
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
public:
    static void clear() {
        leave_peer();
        publish_local_stations({});
        publish_remote_stations({});
    }
    static std::filesystem::path logos() { return std::filesystem::path("palvoradio") / "logos"; }
    // Stores a logo in the cache as the worker would; its hash.
    static std::uint64_t cached_logo(const std::string& png) {
        const std::uint64_t hash = hash64(png);
        platform::write_whole_file(logos() / path_from_utf8(hex16(hash) + ".png"), png);
        return hash;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

} // namespace share_test
