// The logo cache. PNGs are named by the hash of their bytes, so writers on
// different threads need no lock: two writers of one name write equal bytes,
// each through its own part file and a rename, and a reader sees a whole file
// or none. A file whose bytes do not have its name's hash (cut short by an
// earlier crash) is never trusted: it is written anew. A memo per source image
// (its path, size and last-write time) remembers which PNG it became, so that
// an unchanged image is not decoded again.
#include "logo.h"

#include <atomic>

#include "hash.h"
#include "host.h"
#include "platform/platform.h"
#include "text.h"

namespace {

// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr std::uint64_t UNIX_EPOCH_FILETIME = 116444736000000000ULL;

std::filesystem::path cache_file(const std::filesystem::path& folder, std::uint64_t hash, std::string_view extension) {
    return folder / path_from_utf8(hex16(hash) + std::string(extension));
}

bool is_file(const std::filesystem::path& path) {
    const auto info = platform::file_info(path);
    return info && !info->is_directory;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Steps 5 to 8 of a configured image: read, decode, square, resize, encode.
std::optional<std::string> png_of_image_file(const std::filesystem::path& path, const std::atomic<bool>& stop) {
    const platform::FileBytes file = platform::read_whole_file(path);
    if (file.error != platform::FileError::none) return std::nullopt;
    const StopAsked asked = [&stop] { return stop.load(std::memory_order_relaxed); };
    DecodeLimits limits;
    limits.stop = asked;
    const std::optional<Image> image = decode_rgba(file.bytes, limits);
    if (!image) return std::nullopt;
    return logo_png(*image, asked);
}

bool holds(const std::filesystem::path& path, std::string_view bytes) {
    const platform::FileBytes file = platform::read_whole_file(path);
    return file.error == platform::FileError::none && file.bytes == bytes;
}

// Every write has a part file of its own, so two writers of one PNG never
// write into the same file.
std::atomic<std::uint64_t> PART_FILES{0};

} // namespace

std::string memo_key_text(std::string_view path_text, std::uint64_t size, std::uint64_t modified_ms) {
    std::string text(path_text);
    text += '|';
    text += std::to_string(size);
    text += '|';
    text += std::to_string(modified_ms);
    text += "|alpha";
    return text;
}

std::optional<std::uint64_t> parse_memo(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0 || value >> 60 != 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::uint64_t> store_png(std::string_view png, const std::filesystem::path& logos_folder) {
    const std::uint64_t hash = hash64(png);
    const std::filesystem::path path = cache_file(logos_folder, hash, ".png");
    if (holds(path, png)) return hash;
    const std::filesystem::path part =
        logos_folder / path_from_utf8(hex16(hash) + "-" + std::to_string(platform::current_process_id()) + "-" +
                                      std::to_string(PART_FILES.fetch_add(1)) + ".part");
    if (!platform::write_whole_file(part, png)) return std::nullopt;
    if (platform::rename_replace(part, path)) return hash;
    // Another writer may have put the same bytes there meanwhile.
    if (holds(path, png)) return hash;
    return std::nullopt;
}

bool logo_png_intact(const std::filesystem::path& logos_folder, std::uint64_t hash) {
    const platform::FileBytes file = platform::read_whole_file(cache_file(logos_folder, hash, ".png"));
    return file.error == platform::FileError::none && hash64(file.bytes) == hash;
}

std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>& logo_path,
                                          const std::filesystem::path& logos_folder, const std::atomic<bool>& stop) {
    if (!logo_path) return store_png(BUILTIN_LOGO_PNG, logos_folder);

    const auto info = platform::file_info(*logo_path);
    if (!info || info->modified < UNIX_EPOCH_FILETIME) return std::nullopt;
    const std::string path_text = path_to_utf8(*logo_path);
    const std::uint64_t modified_ms = (info->modified - UNIX_EPOCH_FILETIME) / 10000;
    const std::uint64_t key = hash64(memo_key_text(path_text, info->size, modified_ms));
    const std::filesystem::path memo = cache_file(logos_folder, key, ".source");

    const platform::FileBytes remembered = platform::read_whole_file(memo);
    if (remembered.error == platform::FileError::none) {
        const std::optional<std::uint64_t> hash = parse_memo(remembered.bytes);
        if (hash && logo_png_intact(logos_folder, *hash)) return hash;
    }

    const std::optional<std::string> png = png_of_image_file(*logo_path, stop);
    if (!png) {
        if (stop.load()) return std::nullopt; // given up at unload: nothing written, no message
        log("cannot read the logo " + path_text);
        return store_png(BUILTIN_LOGO_PNG, logos_folder);
    }
    const std::optional<std::uint64_t> hash = store_png(*png, logos_folder);
    if (!hash) return std::nullopt;
    (void)platform::write_whole_file(memo, hex16(*hash)); // a lost memo costs one decode at the next rebuild
    return hash;
}

bool accept_shared_logo(std::uint64_t announced_hash, std::string_view png, const std::filesystem::path& logos_folder) {
    if (png.size() > MAX_SHARED_LOGO_BYTES) return false;
    if (hash64(png) != announced_hash) return false;
    // A larger image is refused by its header, before anything is decoded.
    DecodeLimits limits;
    limits.max_side = LOGO_SIZE;
    const std::optional<Image> image = decode_rgba(png, limits);
    if (!image || image->width != LOGO_SIZE || image->height != LOGO_SIZE) return false;
    return store_png(png, logos_folder).has_value();
}

std::uint64_t texture_name_hash(std::uint64_t logo_hash) {
    return hash64("palvoradio_" + hex16(logo_hash));
}

bool texture_file_ready(const std::filesystem::path& logos_folder, std::uint64_t logo_hash) {
    return is_file(cache_file(logos_folder, logo_hash, ".ttpf"));
}
