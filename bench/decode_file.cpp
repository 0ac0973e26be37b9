// Decodes one song to 16-bit stereo at 48 kHz on stdout, as the player would:
// open_song, then next_chunk to the end. With --info, the title, artist,
// counted duration and frames put out go to stderr instead of the samples.
//   decode_file [--info] FILE [START_FRAME]
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "decode.h"
#include "text.h"

int main(int argc, char** argv) {
    int arg = 1;
    const bool info = argc > arg && std::string_view(argv[arg]) == "--info";
    if (info) ++arg;
    if (argc <= arg) {
        std::fprintf(stderr, "usage: decode_file [--info] FILE [START_FRAME]\n");
        return 2;
    }
    const auto path = path_from_utf8(argv[arg]);
    const std::uint64_t start = argc > arg + 1 ? std::strtoull(argv[arg + 1], nullptr, 10) : 0;
    std::uint64_t counted = 0;
    if (info) {
        auto song = open_song(path, 0);
        if (!song) {
            std::fprintf(stderr, "cannot play %s\n", argv[arg]);
            return 1;
        }
        counted = frames_at_sample_rate(count_song_frames(*song), song->source_rate);
        std::fprintf(stderr, "title: %s\nartist: %s\nrate: %u\nduration: %llu\n", song->title.c_str(),
                     song->artist.c_str(), song->source_rate, static_cast<unsigned long long>(counted));
    }
    auto song = open_song(path, start);
    if (!song) {
        std::fprintf(stderr, "cannot play %s\n", argv[arg]);
        return 1;
    }
    std::uint64_t frames = 0;
    while (auto block = next_chunk(*song)) {
        frames += block->size() / 2;
        if (!info) std::fwrite(block->data(), sizeof(std::int16_t), block->size(), stdout);
    }
    if (info) std::fprintf(stderr, "output: %llu\n", static_cast<unsigned long long>(frames));
    return 0;
}
