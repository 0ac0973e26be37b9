// The song decoder on any bytes, through a file as the player reads songs:
// opening, counting, seeking and decoding never crash and end in bounded time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "decode.h"
#include "platform/platform.h"

namespace {

constexpr int MAX_BLOCKS = 4000;

void check(bool condition) {
    if (!condition) std::abort();
}

const std::filesystem::path& song_path() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("palvo_decode_fuzz_" + std::to_string(platform::current_process_id()) + ".mp3");
    return path;
}

void play(std::uint64_t start) {
    auto song = open_song(song_path(), start);
    if (!song) return;
    check(song->source_rate > 0);
    for (int i = 0; i < MAX_BLOCKS; ++i) {
        const auto block = next_chunk(*song);
        if (!block) break;
        check(!block->empty() && block->size() % 2 == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!platform::write_whole_file(song_path(), std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    if (auto song = open_song(song_path(), 0)) {
        (void)frames_at_sample_rate(count_song_frames(*song), song->source_rate);
    }
    play(0);
    play(1000);
    return 0;
}
