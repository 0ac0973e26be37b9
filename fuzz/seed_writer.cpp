// Seed inputs for the fuzz targets that read the project's own formats, written
// with the project's own writers, so that every seed is a well-formed file of
// today's format: one folder per target under FOLDER. Also the one image that
// the installed tools cannot make, an interlaced PNG.
//   fuzz_seed_writer FOLDER
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file.h"
#include "platform/platform.h"
#include "share_offer.h"
#include "song_cache.h"
#include "song_list.h"
#include "station.h"

namespace fs = std::filesystem;

namespace {

// Shared by the whole run: put sets it and main reads it once at the end, so one file that cannot
// be written does not stop the others but still makes the exit code 1.
bool failed = false;

// The error code keeps create_directories from throwing; its value is not looked at, because a
// folder that could not be made shows up as a failed write on the next step. A folder that exists
// already is no error, so many seeds can go to one target.
void put(const fs::path& folder, const std::string& name, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!platform::write_whole_file(folder / name, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).string().c_str());
        failed = true;
    }
}

// Each text stresses another side of the format: plain "\n" lines with all keys; a byte order
// mark, "\r\n" endings, odd headers and no ending on the last line; non-ASCII names that differ
// only in case; lone "\r" endings. The literal is split before "e" because a hex escape takes in
// every hex digit that follows it, and "e" is one.
const std::vector<std::string> SETTINGS_FILES = {
    "; PalvoRadio settings\n"
    "volume = -6.5\n"
    "share = on\n"
    "next = PageDown\n"
    "back = PageUp\n"
    "menu = Home\n"
    "folder = C:\\Users\\me\\Music\n"
    "\n"
    "[Rock]\n"
    "folder = D:\\Music\\Rock\n"
    "folder = \\\\server\\share\\rock\n"
    "logo = D:\\Music\\rock.png\n"
    "\n"
    "[Jazz]\n"
    "folder = D:/Music/Jazz/\n"
    "logo = jazz.jpg\n",

    "\xEF\xBB\xBF[ My Radio ]\r\n"
    "folder = a\r\n"
    "[ROCK]\r\n"
    "logo=x.bmp\r\n"
    "[rock]\r\n"
    "folder = b\r\n"
    "# a comment\r\n"
    "name = not a key\r\n"
    "[[a]]\r\n"
    "[a=b]\r\n"
    "= x\r\n"
    "[]\r\n"
    "volume = 99\r\n"
    "share = FALSE\r\n"
    "next = F12\r\n"
    "menu = Insert",

    "[\xCE\xA9\xCE\xB4\xCF\x8C\xCF\x82]\n"
    "folder = /music/\xC3\xA9t\xC3\xA9\n"
    "[\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3]\n"
    "folder = /x\n"
    "[Stra\xC3\x9F" "e]\n"
    "[STRASSE]\n"
    "logo = /logos/s.ico\n"
    "volume = -40.5\n"
    "back = F1\n",

    "folder = only\rlogo = lone.png\r[x]\rfolder = y\r",
};

// Every text gives one parse seed and eight edit seeds, one for each editor, so four texts make 4
// and 32 files.
void settings_seeds(const fs::path& out) {
    for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
        put(out / "settings_parse_fuzz", "settings-" + std::to_string(i) + ".ini", SETTINGS_FILES[i]);
        // The edit target reads an editor, a station and a value choice first.
        for (unsigned editor = 0; editor < 8; ++editor) {
            std::string input;
            input += static_cast<char>(editor);
            // For the edit target 0 means the file's first station. Odd editors give 202, 204, 206
            // or 208: all are 200 or more and even, which selects the default station.
            input += static_cast<char>(editor % 2 == 0 ? 0 : 201 + editor);
            // Spreads the value choices over the editors. The cast keeps the low eight bits:
            // editor 7 with text 3 gives 262, stored as 6.
            input += static_cast<char>(editor * 37 + i);
            input += SETTINGS_FILES[i];
            put(out / "settings_edit_fuzz", "edit-" + std::to_string(i) + "-" + std::to_string(editor), input);
        }
    }
}

// Plain names, brackets, control characters, broken UTF-8 and wide spaces; the last one is 62
// bytes long and ends in a two-byte character. Literals are split wherever the next letter would
// be read as part of a hex escape.
void name_seeds(const fs::path& out) {
    const std::vector<std::string> names = {
        "Rock",
        "  [Jazz Radio]  ",
        "(Blues) {mix}",
        "Caf\xC3\xA9 \xE2\x98\x83 Radio \xF0\x9F\x8E\xB5",
        "\tName\x01with\x7F" "controls\n",
        "\xFF\xFE" "bad \xC0\x80 bytes \xED\xA0\x80",
        "\xE3\x80\x80" "Full width\xE3\x80\x80",
        std::string(60, 'x') + "\xC3\xA9",
    };
    for (std::size_t i = 0; i < names.size(); ++i) put(out / "clean_name_fuzz", "name-" + std::to_string(i), names[i]);
}

// Goes from an empty file to the two ends of the 64-bit range, so that reading numbers at their
// limits is covered from the start.
void memory_seeds(const fs::path& out) {
    const std::vector<MemoryFile> files = {
        MemoryFile{},
        MemoryFile{"0123456789abcdef", {}},
        MemoryFile{"0123456789abcdef", {{"Rock", 123456789}, {"Jazz", -48000}, {"My Radio", 0}}},
        MemoryFile{"fedcba9876543210",
                   {{"\xCE\xA9\xCE\xB4\xCF\x8C\xCF\x82", std::numeric_limits<std::int64_t>::max()},
                    {"x y", std::numeric_limits<std::int64_t>::min()}}},
    };
    for (std::size_t i = 0; i < files.size(); ++i)
        put(out / "memory_file_fuzz", "memory-" + std::to_string(i) + ".tsv", format_memory_file(files[i]));
    // The same three-station file with "\r\n" line ends, made here by putting a "\r" before every
    // "\n" of the writer's output.
    std::string crlf;
    for (const char c : format_memory_file(files[2])) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    put(out / "memory_file_fuzz", "memory-crlf.tsv", crlf);
}

void songs_tsv_seeds(const fs::path& out) {
    struct Line {
        std::uint64_t size;
        std::uint64_t modified;
        Song song;
    };
    // Covers zero and the largest numbers, empty texts, and a tab and line breaks inside texts,
    // which would split the line if they were written raw.
    const std::vector<Line> lines = {
        {4123456, 1700000000, Song{"D:\\Music\\Rock\\a.mp3", "Title", "Artist", 9600000}},
        {0, 0, Song{"/music/\xC3\xA9t\xC3\xA9/b.flac", "", "", 0}},
        {77, 1, Song{"C:/x/\xC3\xBC.mp3", "Tab\tin the title", "Line\r\nbreaks", 123}},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
         Song{"\\\\server\\share\\c.mp3", "\xE2\x98\x83", "\xF0\x9F\x8E\xB5", std::numeric_limits<std::uint64_t>::max()}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = format_song_cache_line(lines[i].size, lines[i].modified, lines[i].song);
        if (!line.empty() && line.back() == '\n') line.pop_back(); // the target reads one line without its end
        put(out / "songs_tsv_fuzz", "line-" + std::to_string(i), line);
    }
}

// Song i lasts 180 + i seconds at 48000 frames a second, so song 0 has 8640000 frames. Every
// second song has no artist, and paths stay empty.
std::vector<Song> some_songs(std::size_t count) {
    std::vector<Song> songs;
    for (std::size_t i = 0; i < count; ++i)
        songs.push_back(Song{"", "Title " + std::to_string(i), i % 2 == 0 ? "Artist" : "", 48000 * (180 + i)});
    // Needs at least three songs for index 2 to exist; the lists of 3 and 40 thus carry a
    // non-ASCII title.
    if (count > 2) songs[2].title = "\xCE\xA9\xCE\xB4\xCF\x8C\xCF\x82 \xE2\x98\x83";
    return songs;
}

void share_seeds(const fs::path& out) {
    // Parts: the zlib streams of song lists.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}})
        put(out / "share_add_part_fuzz", "part-" + std::to_string(count), build_song_list_part(some_songs(count)));

    // Offers, after the join target's peer name: a length byte and the name.
    OfferRecord rock;
    rock.name = "Rock";
    rock.logo = 0x1122334455667788ULL;
    rock.part = 0x8877665544332211ULL;
    rock.seed = 42;
    rock.offset = 48000;
    rock.switch_at = 1000;
    rock.id = 0xDEADBEEF;
    // A copy, so logo, part and seed stay equal to rock's and two records of one offer name the
    // same hashes.
    OfferRecord jazz = rock;
    jazz.name = "Caf\xC3\xA9 \xCE\xA9";
    jazz.offset = -96000;
    jazz.offset_before = 5;
    jazz.switch_at = 86000000000000ULL;
    jazz.id = 7;
    OfferRecord long_name = rock;
    long_name.name = std::string(300, 'n');
    const std::vector<std::vector<OfferRecord>> offers = {{rock}, {rock, jazz, long_name}};
    for (std::size_t i = 0; i < offers.size(); ++i) {
        // "Peer" gives the length byte 4, so the join target skips 5 bytes to reach the offer; the
        // empty name gives a zero byte and a skip of 1. The length must stay below 16, since the
        // target takes it modulo 16.
        const std::string peer = i == 0 ? "Peer" : "";
        const std::string input =
            std::string(1, static_cast<char>(peer.size())) + peer + write_offer(offers[i], 86000000000000ULL);
        put(out / "share_join_fuzz", "offer-" + std::to_string(i), input);
    }
}

// An Adam7-interlaced 8-bit RGBA PNG: its passes are only reached from a file
// that is one already (a changed header fails its checksum).
std::string interlaced_png(std::uint32_t width, std::uint32_t height) {
    // Pass p holds the pixels at START + n * STEP in both directions, and together the seven
    // passes hold each pixel once. At 13 by 11, pass 0 has columns 0 and 8 of rows 0 and 8.
    static constexpr int START_X[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int START_Y[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int STEP_X[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int STEP_Y[7] = {8, 8, 8, 4, 4, 2, 2};
    std::string raw;
    for (int pass = 0; pass < 7; ++pass) {
        for (std::uint32_t y = START_Y[pass]; y < height; y += STEP_Y[pass]) {
            // A pass without columns must add nothing, not even the filter bytes of its rows, or
            // the decoder would read all later passes shifted. At width 4, pass 1 is such a pass,
            // as it starts at column 4.
            if (START_X[pass] >= static_cast<int>(width)) break;
            // Each filter type in turn; the bytes are not filtered for it, so the
            // decoder's unfiltering only gives other colours.
            raw += static_cast<char>(y % 5);
            for (std::uint32_t x = START_X[pass]; x < width; x += STEP_X[pass]) {
                raw += static_cast<char>(x * 255 / width);
                raw += static_cast<char>(y * 255 / height);
                raw += static_cast<char>((x ^ y) * 16);
                raw += static_cast<char>(x + y < width ? 255 : 96);
            }
        }
    }
    // compressBound is the worst case, so the buffer is never too small. compress2 takes size as
    // the room available and sets it to the bytes used, hence the resize afterwards. At 13 by 11
    // the input is 143 pixels * 4 + 22 filter bytes = 594 bytes.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return {};
    packed.resize(size);

    // PNG numbers are big-endian, so the highest byte goes first: 13 becomes 00 00 00 0D.
    const auto u32 = [](std::uint32_t value) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
        return bytes;
    };
    // The length counts the data alone, while the checksum covers type and data; that is why the
    // two are joined before crc32 runs.
    const auto chunk = [&](std::string_view type, std::string_view data) {
        std::string body = std::string(type) + std::string(data);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return u32(static_cast<std::uint32_t>(data.size())) + body + u32(static_cast<std::uint32_t>(crc));
    };
    // Depth 8, colour type 6 (RGBA), deflate, adaptive filtering, Adam7.
    const std::string header = u32(width) + u32(height) + std::string("\x08\x06\x00\x00\x01", 5);
    // IHDR has to come first and IEND last. The signature is given with its length of 8.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_writer FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    settings_seeds(out);
    name_seeds(out);
    memory_seeds(out);
    songs_tsv_seeds(out);
    share_seeds(out);
    // Both sides are above 4, so none of the seven passes is empty, and neither is a multiple of
    // 8, so rows and columns end partway through the pattern.
    put(out / "logo_decode_fuzz", "interlaced-rgba.png", interlaced_png(13, 11));
    // 1 means that some seed was not written; 2 above means wrong arguments and that nothing was
    // tried.
    return failed ? 1 : 0;
}
