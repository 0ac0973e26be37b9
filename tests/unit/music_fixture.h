#pragma once
// Test music, generated on first use with the distribution's tools (sox makes
// tones and noise, lame and flac encode them and write their tags, ffmpeg
// makes MPEG layer II) and kept in a cache folder, so that later runs and
// other test processes take the same files at once.
//
// The cache folder is $PALVO_MUSIC_FIXTURES when set, else the folder the
// build gives (PALVO_MUSIC_FIXTURE_DIR), else palvoradio-music in the temporary
// folder. Where the tools are missing (the Windows build under wine) only files
// already in the cache are found: point PALVO_MUSIC_FIXTURES at the cache of a
// native run to use them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace music_fixture {

enum class Encoding {
    mp3,                     // lame's defaults: a Xing/Info header states the frame count
    mp3_without_frame_count, // lame -t: no header frame
    flac,
    mp2, // MPEG audio layer II (ffmpeg), in a file that says .mp3
};

enum class Signal { tone, noise };

struct MusicSpec {
    Encoding encoding = Encoding::mp3;
    std::uint32_t rate = 44100;
    std::uint32_t channels = 2;
    std::uint64_t frames = 88200; // of the source before encoding
    Signal signal = Signal::tone;
    double frequency = 440.0;     // of channel 0; channel c plays (1 + c / 2) times this
    std::uint32_t bits = 16;      // sample size of the source (and so of a FLAC file)
    std::string title;            // written by the encoder when not empty (no double quotes)
    std::string artist;
};

// The file these settings describe, generated when the cache lacks it; none when it
// cannot be had (see unavailable_reason()).
std::optional<std::filesystem::path> music_file(const MusicSpec& spec);
// Why music_file gave none.
std::string unavailable_reason();

std::filesystem::path cache_folder();

// The bytes of an ID3v2 tag (version 3 or 4) with text frames (id, text) in
// order, written as UTF-8 in version 4 and as UTF-16 in version 3.
std::string id3v2_tag(const std::vector<std::pair<std::string, std::string>>& frames, int version = 3);

} // namespace music_fixture
