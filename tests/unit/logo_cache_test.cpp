/*
 * Runs the logo cache on real files in a scratch folder and judges it by the returned hash, the
 * names and bytes left in the folder, and the lines logged. A source image is decoded, scaled to a
 * 256 by 256 PNG and stored under the hash of that PNG's own bytes; a small memo, named after the
 * source's path, size and write time, then holds that hash so a later call can skip the decode.
 * The tests therefore steer the cache by changing bytes, sizes and write times between calls.
 * Later tests cover PNGs handed over with a claimed hash, and the check for a finished texture
 * file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hash.h"
#include "host/palvohook_control.h"
#include "logo.h"
#include "logo_fixtures.h"
#include "platform/platform.h"
#include "text.h"

using namespace logo_fixtures;

namespace {

std::string read(const std::filesystem::path& path) {
    return platform::read_whole_file(path).bytes;
}

// ASSERT_TRUE needs a function returning void. When it fails it leaves only this helper, so the
// calling test goes on with the file unwritten.
void write(const std::filesystem::path& path, std::string_view bytes) {
    ASSERT_TRUE(platform::write_whole_file(path, bytes));
}

// Looks at one level only and counts folders as well as files, so comparing the whole set also
// catches leftovers nobody thought to look for.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(path_to_utf8(entry.path().filename()));
    return names;
}

// The memo name a source file has now, computed from its metadata here.
std::string memo_name(const std::filesystem::path& source) {
    const auto info = platform::file_info(source);
    EXPECT_TRUE(info);
    // File times count 100-nanosecond ticks from 1601. Taking off the ticks up to 1970 and
    // dividing by 10000 leaves Unix milliseconds. The arithmetic is unsigned, so a time before
    // 1970 would wrap to a huge number.
    const std::uint64_t ms = (info->modified - 116444736000000000ULL) / 10000;
    return hex16(hash64(memo_key_text(path_to_utf8(source), info->size, ms))) + ".source";
}

// The write time is part of the memo name, so a shift of whole seconds gives the same path a new
// memo name while its bytes stay as they are.
void shift_write_time(const std::filesystem::path& path, std::chrono::seconds by) {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + by);
}

const std::uint64_t BUILTIN = hash64(BUILTIN_LOGO_PNG);

// Gives each test its own empty logos folder for the cache and a separate images folder for
// sources, so names_in(logos) shows just what the cache wrote.
class LogoCache : public ScratchFolder {
protected:
    std::filesystem::path logos;
    std::filesystem::path images;
    // Handed to each preparation. It stays false unless a test sets it, so work runs to its end by
    // default.
    std::atomic<bool> stop{false};
    std::size_t log_start = 0;

    void SetUp() override {
        ScratchFolder::SetUp();
        // The log is shared by the whole process, so reading starts after the lines that earlier
        // tests left in it.
        log_start = palvohook_log_count(); // the unit tests run with the stand-in host loaded
        logos = file("logos");
        images = file("images");
        std::filesystem::create_directories(logos);
        std::filesystem::create_directories(images);
    }

    std::filesystem::path image_file(std::string_view name, const std::string& bytes) {
        const std::filesystem::path path = images / path_from_utf8(name);
        write(path, bytes);
        return path;
    }

    // Only builds the path; the file need not exist. Tests use it to plant wrong files as well as
    // to read good ones.
    std::filesystem::path cached(std::uint64_t hash, std::string_view extension) const {
        return logos / path_from_utf8(hex16(hash) + std::string(extension));
    }

    // The lines logged since the last call (or the test's start).
    std::vector<std::string> new_log_lines() {
        std::vector<std::string> lines;
        // log_start is moved along here, so each line is returned once and a second call with
        // nothing logged in between gives an empty list.
        for (; log_start < palvohook_log_count(); ++log_start) {
            char line[4096] = {};
            palvohook_log_line(log_start, line, sizeof line);
            lines.emplace_back(line);
        }
        return lines;
    }
};

} // namespace

TEST_F(LogoCache, StationWithoutImageGetsTheBuiltInLogo) {
    EXPECT_EQ(prepare_logo(std::nullopt, logos, stop), BUILTIN);
    // The second call finds the file already in place and must give the same answer. A single name
    // in the folder shows that the built-in logo gets no memo.
    EXPECT_EQ(prepare_logo(std::nullopt, logos, stop), BUILTIN);
    EXPECT_EQ(read(cached(BUILTIN, ".png")), BUILTIN_LOGO_PNG);
    EXPECT_EQ(names_in(logos), std::set<std::string>{hex16(BUILTIN) + ".png"});
}

TEST(BuiltinLogo, IsTheDescribedImage) {
    const std::string_view png = BUILTIN_LOGO_PNG;
    // 33 bytes are the 8-byte signature plus the IHDR chunk: 4 of length, 4 of type, 13 of data
    // and 4 of checksum. The assertion stops the test before the reads below could run past the
    // end.
    ASSERT_GT(png.size(), 33u);
    // IHDR: 256 by 256, 8-bit RGBA, not interlaced; then one IDAT and IEND.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // The length 13 is given because the literal starts with a zero byte and would otherwise make
    // an empty string.
    EXPECT_EQ(png.substr(16, 13), std::string("\0\0\1\0\0\0\1\0\x08\x06\0\0\0", 13));
    std::size_t at = 33;
    std::vector<std::string> chunks;
    // Each chunk has 12 bytes around its data: length, type and checksum. Ending exactly at the
    // file's size shows that no chunk overruns and that nothing trails after the last one.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
                                     static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
        chunks.emplace_back(png.substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(chunks, (std::vector<std::string>{"IDAT", "IEND"}));

    const auto image = decode_rgba(png);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 256u);
    ASSERT_EQ(image->height, 256u);
    bool notes = false;
    // The two start at opposite ends, so the first half-transparent pixel moves both. With no such
    // pixel they stay at 255 and 0 and the checks at the end fail.
    int lowest_rim = 255;
    int highest_rim = 0;
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            const Pixel p = pixel_at(*image, x, y);
            // Distance from the pixel's middle to the image's middle. For (128, 20) that is
            // hypot(0.5, -107.5), about 107.5, well inside the disc.
            const double d = std::hypot(x + 0.5 - 128.0, y + 0.5 - 128.0);
            // The margin is tested besides the distance because it catches a few pixels the circle
            // misses: (7, 128) lies about 120.5 from the middle, under 121, yet must be empty.
            // Between 119 and 121 either a full or a partial alpha may occur.
            if (x < 8 || x > 247 || y < 8 || y > 247 || d > 121) {
                ASSERT_EQ(p, (Pixel{0, 0, 0, 0})) << x << "," << y;
            }
            if (d < 119) {
                ASSERT_EQ(p[3], 255) << x << "," << y;
            }
            // The rim is smoothed by alpha alone, from 15 to 239.
            if (p[3] > 0 && p[3] < 255) {
                ASSERT_EQ(p, (Pixel{48, 48, 48, p[3]})) << x << "," << y;
                lowest_rim = std::min<int>(lowest_rim, p[3]);
                highest_rim = std::max<int>(highest_rim, p[3]);
            }
            if (p[3] == 255) {
                ASSERT_EQ(p[0], p[1]);
                ASSERT_EQ(p[1], p[2]);
                ASSERT_GE(p[0], 48);
                ASSERT_LE(p[0], 224);
            }
            // One pixel of the lightest grey is enough. Without this a plain dark disc would pass
            // all the checks in the loop.
            notes = notes || p == Pixel{224, 224, 224, 255};
        }
    EXPECT_EQ(pixel_at(*image, 128, 20), (Pixel{48, 48, 48, 255}));
    EXPECT_TRUE(notes);
    EXPECT_EQ(lowest_rim, 15);
    EXPECT_EQ(highest_rim, 239);
}

TEST_F(LogoCache, MissingImageGivesNoLogoAndWritesNothing) {
    // An absent file gives no logo at all, unlike a file that exists but cannot be decoded, which
    // falls back to the built-in one.
    EXPECT_EQ(prepare_logo(images / "absent.png", logos, stop), std::nullopt);
    EXPECT_EQ(prepare_logo(file("no/such/folder/a.png"), logos, stop), std::nullopt);
    EXPECT_TRUE(names_in(logos).empty());
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(LogoCache, UnreadableImageGivesTheBuiltInLogo) {
    const std::filesystem::path folder = images / "folder.png";
    std::filesystem::create_directories(folder);
    // The first three hold no image data that could be decoded. The last is a well-formed PNG, so
    // it is its shape, 12001 by 1, that gets it refused.
    const std::filesystem::path sources[] = {
        folder,
        image_file("text.png", "not an image\n"),
        image_file("empty.png", ""),
        image_file("wide.png", png_of(solid(12001, 1, {1, 2, 3, 255}))),
    };
    for (const std::filesystem::path& source : sources) {
        EXPECT_EQ(prepare_logo(source, logos, stop), BUILTIN) << path_to_utf8(source);
        // Reading the log inside the loop uses up its lines, so each source must produce exactly
        // one line of its own.
        EXPECT_EQ(new_log_lines(), std::vector<std::string>{"palvoradio: cannot read the logo " + path_to_utf8(source)});
    }
    // No memo: the image is tried again at the next rebuild.
    EXPECT_EQ(names_in(logos), std::set<std::string>{hex16(BUILTIN) + ".png"});
}

TEST_F(LogoCache, ImageBecomesA256PngAndAMemo) {
    const std::filesystem::path source = image_file("a.png", png_of(solid(300, 200, {10, 20, 30, 255})));
    const auto hash = prepare_logo(source, logos, stop);
    ASSERT_TRUE(hash);
    const std::string png = read(cached(*hash, ".png"));
    // The name is the hash of the stored bytes, not of the source. This is what lets a damaged
    // file be recognised later from its name alone.
    EXPECT_EQ(hash64(png), *hash);
    const auto logo = decode_rgba(png);
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->width, 256u);
    EXPECT_EQ(logo->height, 256u);
    // A bottom corner has the source's colour at full alpha, so a 300 by 200 image fills the
    // square without a transparent border.
    EXPECT_EQ(pixel_at(*logo, 0, 255), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(read(logos / path_from_utf8(memo_name(source))), hex16(*hash));
    EXPECT_EQ(names_in(logos).size(), 2u);
}

TEST_F(LogoCache, StoppedPreparationWritesNothing) {
    const std::filesystem::path source = image_file("a.png", png_of(solid(300, 200, {10, 20, 30, 255})));
    // Set before the call, so the preparation meets the stop with a good source and an empty
    // folder.
    stop.store(true);
    EXPECT_EQ(prepare_logo(source, logos, stop), std::nullopt);
    EXPECT_TRUE(names_in(logos).empty()); // no PNG, no memo, not the built-in logo either
    EXPECT_TRUE(new_log_lines().empty());
    // The next rebuild makes it.
    stop.store(false);
    EXPECT_TRUE(prepare_logo(source, logos, stop));
    EXPECT_EQ(names_in(logos).size(), 2u);
}

TEST(MemoKey, TextOfPathSizeAndMilliseconds) {
    // This text is hashed into the memo's file name. Changing its order, separators or ending
    // would leave the memos already on disk unfound, and their images would be decoded once more.
    EXPECT_EQ(memo_key_text("C:\\art\\a.png", 1234, 1700000000123), "C:\\art\\a.png|1234|1700000000123|alpha");
}

TEST_F(LogoCache, UnchangedImageIsNotDecodedAgain) {
    const std::string bytes = png_of(solid(40, 40, {200, 10, 10, 255}));
    const std::filesystem::path source = image_file("a.png", bytes);
    // Whole seconds: some platforms set write times no finer than that.
    const auto written = std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(source));
    std::filesystem::last_write_time(source, written);
    const auto first = prepare_logo(source, logos, stop);
    ASSERT_TRUE(first);
    // Were the first answer the built-in logo, the check after the rewrite could not tell a memo
    // hit from a failed decode.
    ASSERT_NE(*first, BUILTIN);

    // Same size and write time, other content: the memo answers, the file is not read.
    write(source, std::string(bytes.size(), 'x'));
    std::filesystem::last_write_time(source, written);
    EXPECT_EQ(prepare_logo(source, logos, stop), first);

    // A new write time: decoded again, and now it is no image.
    shift_write_time(source, std::chrono::seconds(5));
    EXPECT_EQ(prepare_logo(source, logos, stop), BUILTIN);
}

TEST_F(LogoCache, TouchedImageIsDecodedAgainToTheSamePng) {
    const std::filesystem::path source = image_file("a.png", png_of(solid(40, 40, {1, 200, 10, 255})));
    const auto first = prepare_logo(source, logos, stop);
    ASSERT_TRUE(first);
    // Has to be taken before the shift, since memo_name reads the file's metadata at the moment of
    // the call.
    const std::string old_memo = memo_name(source);
    shift_write_time(source, std::chrono::seconds(3));
    const std::string new_memo = memo_name(source);
    ASSERT_NE(old_memo, new_memo);
    // Equal pixels encode to equal bytes and so to the same hash: a second memo appears but no
    // second PNG, which makes three files.
    EXPECT_EQ(prepare_logo(source, logos, stop), first);
    // Both memos stay, naming the one PNG.
    EXPECT_EQ(read(logos / path_from_utf8(old_memo)), hex16(*first));
    EXPECT_EQ(read(logos / path_from_utf8(new_memo)), hex16(*first));
    EXPECT_EQ(names_in(logos).size(), 3u);
}

TEST_F(LogoCache, MemoContentRules) {
    const std::string bytes = png_of(solid(8, 8, {5, 6, 7, 255}));
    const std::filesystem::path source = image_file("a.png", bytes);
    const auto written = std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(source));
    std::filesystem::last_write_time(source, written);
    const std::filesystem::path memo = logos / path_from_utf8(memo_name(source));
    // The expected hash comes straight from the encoder, without going through the cache that is
    // being tested.
    const std::uint64_t real = hash64(*logo_png(solid(8, 8, {5, 6, 7, 255})));

    // "00ab" is 0xab, but the file of that name does not hold bytes of that
    // hash: the image is decoded again and the memo written anew.
    write(memo, "00ab");
    write(cached(0xab, ".png"), "whatever");
    EXPECT_EQ(prepare_logo(source, logos, stop), real);
    EXPECT_EQ(read(memo), hex16(real));
    // A line end makes the memo count as missing; it is written anew.
    write(memo, "00ab\n");
    EXPECT_EQ(prepare_logo(source, logos, stop), real);
    EXPECT_EQ(read(memo), hex16(real));
    // A memo whose PNG is gone likewise.
    write(memo, "00cd");
    EXPECT_EQ(prepare_logo(source, logos, stop), real);
    EXPECT_EQ(read(memo), hex16(real));

    // Upper case with a "+" names the same PNG, which answers without a decode:
    // the source, now no image, is not read.
    std::string upper = hex16(real);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Shows that memos are read by value and not by spelling: the text differs from what the cache
    // writes, but the number is the same.
    write(memo, "+" + upper);
    write(source, std::string(bytes.size(), 'x'));
    // With the size kept and the write time put back, the source still leads to the memo written
    // above. Otherwise the unreadable bytes would be decoded and give the built-in logo.
    std::filesystem::last_write_time(source, written);
    EXPECT_EQ(prepare_logo(source, logos, stop), real);
}

TEST_F(LogoCache, PngCutShortIsMadeAgainFromItsSource) {
    const std::filesystem::path source = image_file("a.png", png_of(solid(40, 40, {9, 99, 199, 255})));
    const auto hash = prepare_logo(source, logos, stop);
    ASSERT_TRUE(hash);
    const std::string whole = read(cached(*hash, ".png"));
    // The memo still names this file and the file still exists, so only hashing its bytes can
    // reveal the damage.
    write(cached(*hash, ".png"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(prepare_logo(source, logos, stop), hash);
    EXPECT_EQ(read(cached(*hash, ".png")), whole);
}

TEST_F(LogoCache, BuiltInLogoCutShortIsRepaired) {
    // Half the built-in logo under its name, as a crash during its first write
    // left it: every station without an image would lose its texture for good.
    write(cached(BUILTIN, ".png"), BUILTIN_LOGO_PNG.substr(0, BUILTIN_LOGO_PNG.size() / 2));
    EXPECT_EQ(prepare_logo(std::nullopt, logos, stop), BUILTIN);
    EXPECT_EQ(read(cached(BUILTIN, ".png")), BUILTIN_LOGO_PNG);
    // The texture is made from the cached PNG, so its success shows that the repaired file is
    // usable and not merely present.
    EXPECT_TRUE(write_texture_file(logos, BUILTIN, stop));
}

TEST(ParseMemo, Base16Unsigned64) {
    // At most one leading plus, then one or more hex digits in either case, and nothing else. The
    // limit is on the value and not on the number of digits: twenty digits pass if the first four
    // are zeros, while a 1 followed by sixteen zeros is 2 to the power 64 and fails.
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"00ab", 0xab},
        {"00AB", 0xab},
        {"+ff", 0xff},
        {"ffffffffffffffff", 0xffffffffffffffffu},
        {"0000ffffffffffffffff", 0xffffffffffffffffu}, // leading zeros do not overflow
        {"0", 0},
        {"10000000000000000", std::nullopt},            // beyond 64 bits
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"0x1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1\n", std::nullopt},
        {"1\r\n", std::nullopt},
        {"g", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_memo(c.text), c.value) << c.text;
    // Kept out of the table because its texts are C strings, which would end at the zero byte and
    // turn this into a plain "1". The explicit length of 2 keeps the byte.
    EXPECT_EQ(parse_memo(std::string("1\0", 2)), std::nullopt);
}

TEST_F(LogoCache, CachedPngKeepsStraightAlpha) {
    const auto hash = prepare_logo(image_file("half.png", png_of(solid(30, 30, {200, 100, 50, 128}))), logos, stop);
    ASSERT_TRUE(hash);
    const auto logo = decode_rgba(read(cached(*hash, ".png")));
    ASSERT_TRUE(logo);
    // Colour multiplied by alpha would show up here as about 100 instead of 200 (200 * 128 / 255).
    // Going through all pixels also catches edges that fade while 30 by 30 is scaled up.
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) ASSERT_EQ(pixel_at(*logo, x, y), (Pixel{200, 100, 50, 128}));
}

TEST_F(LogoCache, OtherImageKindsAndEqualPixels) {
    const Image image = solid(64, 32, {0, 128, 255, 255});
    const auto from_png = prepare_logo(image_file("a.png", png_of(image)), logos, stop);
    // Three channels drop the alpha, which loses nothing because the image is opaque. The pixels
    // are then equal to the PNG's, and so must the hash be.
    const auto from_bmp = prepare_logo(image_file("a.jpg", bmp_of(image, 3)), logos, stop); // the name plays no part
    const auto from_ico = prepare_logo(image_file("a.ico", ico_of({{64, 32, 32, png_of(image)}})), logos, stop);
    ASSERT_TRUE(from_png);
    EXPECT_EQ(from_bmp, from_png);
    EXPECT_EQ(from_ico, from_png);
    const auto from_jpeg = prepare_logo(image_file("b.jpeg", jpeg_of(image)), logos, stop);
    ASSERT_TRUE(from_jpeg);
    // JPEG is lossy, so its hash need not equal the others. It is enough that the image was
    // decoded and did not fall back to the built-in logo.
    EXPECT_NE(*from_jpeg, BUILTIN);
}

TEST_F(LogoCache, UnwritableFolderGivesNoLogo) {
    // Never created, neither by the test nor by the cache, so each write into it fails. The
    // sources are good, which leaves the folder as the sole cause.
    const std::filesystem::path missing = logos / "missing";
    EXPECT_EQ(prepare_logo(std::nullopt, missing, stop), std::nullopt);
    EXPECT_EQ(prepare_logo(image_file("a.png", png_of(solid(4, 4, {1, 1, 1, 255}))), missing, stop), std::nullopt);
    EXPECT_EQ(store_png("x", missing), std::nullopt);
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(LogoCache, ImageWrittenBefore1970GivesNoLogo) {
    const std::filesystem::path source = image_file("old.png", png_of(solid(4, 4, {1, 1, 1, 255})));
    // The file clock may count from another epoch than the system clock, so 1970 is converted and
    // not written as a plain number.
    const auto epoch = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::January / 1 / 1970}});
    std::filesystem::last_write_time(source, epoch - std::chrono::hours(24 * 365));
    EXPECT_EQ(prepare_logo(source, logos, stop), std::nullopt);
    EXPECT_TRUE(names_in(logos).empty());
    // 1970 itself counts.
    std::filesystem::last_write_time(source, epoch);
    // At exactly 1970 the millisecond count is 0, which is a valid time and must not be taken for
    // a missing one.
    EXPECT_TRUE(prepare_logo(source, logos, stop));
}

TEST_F(LogoCache, StoreKeepsAWholePngAndReplacesAnyOther) {
    const std::string bytes = "some png bytes";
    const std::uint64_t hash = hash64(bytes);
    EXPECT_EQ(store_png(bytes, logos), hash);
    EXPECT_EQ(read(cached(hash, ".png")), bytes);
    EXPECT_EQ(names_in(logos), std::set<std::string>{hex16(hash) + ".png"}); // no part file left behind

    // A whole file is not written again.
    const auto old_time = std::filesystem::last_write_time(cached(hash, ".png")) - std::chrono::hours(1);
    std::filesystem::last_write_time(cached(hash, ".png"), old_time);
    EXPECT_EQ(store_png(bytes, logos), hash);
    EXPECT_EQ(std::filesystem::last_write_time(cached(hash, ".png")), old_time);

    // One cut short, or otherwise not these bytes, is replaced.
    for (const char* other : {"some png", "changed", ""}) {
        write(cached(hash, ".png"), other);
        EXPECT_EQ(store_png(bytes, logos), hash);
        EXPECT_EQ(read(cached(hash, ".png")), bytes);
    }
    EXPECT_EQ(names_in(logos), std::set<std::string>{hex16(hash) + ".png"});
}

TEST_F(LogoCache, IntactOnlyWhenTheBytesHaveTheName) {
    const std::string bytes = png_of(solid(256, 256, {1, 2, 3, 255}));
    const std::uint64_t hash = hash64(bytes);
    EXPECT_FALSE(logo_png_intact(logos, hash));
    // One byte short is the smallest cut, and it must already count as damaged.
    write(cached(hash, ".png"), bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(logo_png_intact(logos, hash));
    write(cached(hash, ".png"), bytes);
    EXPECT_TRUE(logo_png_intact(logos, hash));
    // A folder can carry a fitting name too. It has no bytes to hash, so it must be turned down
    // without an error.
    std::filesystem::create_directories(cached(0x51, ".png"));
    EXPECT_FALSE(logo_png_intact(logos, 0x51));
}

namespace {

// A valid 256 by 256 PNG padded with an ancillary chunk to exactly `size` bytes.
std::string png_of_size(std::size_t size) {
    std::string png = png_of(image_of(256, 256, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 7 ^ y * 13), static_cast<std::uint8_t>(x + y), 9, 255};
    }));
    // IEND has no data and so takes 12 bytes. The padding goes in front of it, because a PNG must
    // end with IEND.
    const std::size_t iend = png.size() - 12;
    // The 12 is the chunk's own frame and the 8 is "Comment" with its zero byte. For a PNG of
    // 100000 bytes and a size of 524288, 424268 letters are added.
    png.insert(iend, png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(size - png.size() - 12 - 8, 'p')));
    return png;
}

} // namespace

TEST_F(LogoCache, SharedLogoChecks) {
    const std::string largest = png_of_size(MAX_SHARED_LOGO_BYTES);
    const std::string too_large = png_of_size(MAX_SHARED_LOGO_BYTES + 1);
    // Pins the limit itself at 524288 bytes, so a change of the constant is noticed here.
    ASSERT_EQ(too_large.size(), 524289u);
    // The picture is good and one byte too long, so the refusal below can only come from the size.
    ASSERT_TRUE(decode_rgba(too_large));
    const std::string narrow = png_of(solid(255, 256, {1, 2, 3, 255}));
    const std::string low = png_of(solid(256, 255, {1, 2, 3, 255}));
    const std::string text(1000, 't');

    EXPECT_FALSE(accept_shared_logo(hash64(too_large), too_large, logos));
    // Flipping the lowest bit gives a hash that differs as little as possible. The same bytes are
    // accepted further down under their true hash.
    EXPECT_FALSE(accept_shared_logo(hash64(largest) ^ 1, largest, logos));
    // The next two are one pixel short of 256 on one side each, so width and height are both shown
    // to be checked.
    EXPECT_FALSE(accept_shared_logo(hash64(narrow), narrow, logos));
    EXPECT_FALSE(accept_shared_logo(hash64(low), low, logos));
    EXPECT_FALSE(accept_shared_logo(hash64(text), text, logos));
    EXPECT_TRUE(names_in(logos).empty());
    EXPECT_TRUE(new_log_lines().empty());

    EXPECT_TRUE(accept_shared_logo(hash64(largest), largest, logos));
    EXPECT_EQ(read(cached(hash64(largest), ".png")), largest);
    // The bytes were just accepted, so here it is the failed write alone that makes the answer
    // false.
    EXPECT_FALSE(accept_shared_logo(hash64(largest), largest, logos / "missing"));
}

TEST_F(LogoCache, SharedLogoAlreadyCachedIsKeptUnlessCutShort) {
    const std::string png = png_of(solid(256, 256, {4, 5, 6, 255}));
    const std::filesystem::path path = cached(hash64(png), ".png");
    write(path, png);
    // An old time makes a needless rewrite visible. The cut file afterwards shows that a matching
    // name alone does not spare the new bytes from being written.
    const auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(1);
    std::filesystem::last_write_time(path, old_time);
    EXPECT_TRUE(accept_shared_logo(hash64(png), png, logos));
    EXPECT_EQ(std::filesystem::last_write_time(path), old_time);

    write(path, png.substr(0, 100));
    EXPECT_TRUE(accept_shared_logo(hash64(png), png, logos));
    EXPECT_EQ(read(path), png);
}

TEST_F(LogoCache, SharedLogoBeyond256IsRefusedByItsHeader) {
    // 10000 by 10000 pixels of zeros in about 100 KB of file: read only as
    // far as its header (decoding it would take 400 MB).
    const std::string zeros(10000 * (1 + 10000 / 8), '\0');
    const std::string large = claimed_png(10000, 10000, 1, 0, zeros);
    // Rules out the byte limit as the reason for the refusal, which leaves the dimensions.
    ASSERT_LT(large.size(), MAX_SHARED_LOGO_BYTES);
    EXPECT_FALSE(accept_shared_logo(hash64(large), large, logos));
    DecodeLimits limits;
    // The limit includes its own value: 256 passes, while 257 fails on either side even when the
    // other side is 1.
    limits.max_side = 256;
    EXPECT_FALSE(decode_rgba(png_of(solid(257, 1, {1, 2, 3, 255})), limits));
    EXPECT_FALSE(decode_rgba(png_of(solid(1, 257, {1, 2, 3, 255})), limits));
    EXPECT_TRUE(decode_rgba(png_of(solid(256, 256, {1, 2, 3, 255})), limits));
    EXPECT_TRUE(names_in(logos).empty());
}

TEST(TextureNameHash, PrefixAndSixteenDigits) {
    EXPECT_EQ(texture_name_hash(1), hash64("palvoradio_0000000000000001"));
    // The digits in the name are lower case, and the hash depends on that: upper case letters
    // would give another number for the same logo.
    EXPECT_EQ(texture_name_hash(0xABCDEF0123456789), hash64("palvoradio_abcdef0123456789"));
}

TEST_F(LogoCache, TextureFileReadyOnlyForAFile) {
    EXPECT_FALSE(texture_file_ready(logos, 0x42));
    // A folder under the texture's name must not count, or a texture would be reported that cannot
    // be loaded.
    std::filesystem::create_directories(cached(0x42, ".ttpf"));
    EXPECT_FALSE(texture_file_ready(logos, 0x42));
    write(cached(0x43, ".ttpf"), "");
    // An empty file counts as ready. The check looks at name and kind, not at content, so whoever
    // writes a texture must not let a half-written one appear under this name.
    EXPECT_TRUE(texture_file_ready(logos, 0x43));
    // Another extension under the right hash does not make the texture ready.
    write(cached(0x44, ".part"), "x");
    EXPECT_FALSE(texture_file_ready(logos, 0x44));
}
