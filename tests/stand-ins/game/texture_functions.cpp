// The game's texture lookup and texture-file loader. A loaded file gives
// the game the texture named by the hash in its header; the file must be a
// whole texture file whose compressed payload inflates to 65536 bytes.
#include <zlib.h>

#include "functions.h"
#include "game_memory.h"
#include "game_objects.h"
#include "text.h"
#include "world.h"

namespace standin_game::behaviour {
namespace {

// Smallest file size accepted and the start of the compressed bytes; the header's padding count is
// taken off the far end, not added here.
constexpr std::size_t DATA_OFFSET = 0x1100;
constexpr std::size_t PAYLOAD = 65536;

// Copies rather than casts, so an unaligned offset is fine. Nothing here checks bounds: the caller
// must know that `at + sizeof(T)` lies within the bytes.
template <class T>
T field(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The texture name hash of a texture file, or why the game cannot load it.
std::optional<std::uint64_t> texture_in(const std::string& bytes, std::string& why) {
    // Must come first, as the size floor keeps every fixed header offset read below in range.
    // 0x1100 is 17 * 256, so the smallest file that passes has 4352 bytes.
    if (bytes.size() < DATA_OFFSET || bytes.size() % 256 != 0) {
        why = "a file of " + std::to_string(bytes.size()) + " bytes";
        return std::nullopt;
    }
    if (bytes.compare(0, 4, "RDS5") != 0 || field<std::uint32_t>(bytes, 4) != 3 ||
        bytes.compare(0x100, 4, "ETPF") != 0) {
        why = "not a texture file";
        return std::nullopt;
    }
    // The low 29 bits count 256-byte units and bits 52 to 59 the padding, so an 8192-byte file
    // needs 32 in the low bits. The last size test keeps the subtraction for `compressed` from
    // wrapping below zero.
    const auto sizes = field<std::uint64_t>(bytes, 0x20);
    const std::size_t padding = (sizes >> 52) & 0xFF;
    if ((sizes & 0x1FFFFFFF) != bytes.size() / 256 || padding != ((field<std::uint64_t>(bytes, 0x18) >> 52) & 0xFF) ||
        bytes.size() < DATA_OFFSET + padding) {
        why = "the header's sizes do not fit the file";
        return std::nullopt;
    }
    // With one spare byte, a payload of 65537 bytes still inflates but fails the length test; a
    // longer one makes zlib return an error.
    std::vector<unsigned char> payload(PAYLOAD + 1);
    uLongf length = static_cast<uLongf>(payload.size());
    uLong compressed = static_cast<uLong>(bytes.size() - DATA_OFFSET - padding);
    const int result =
        uncompress2(payload.data(), &length, reinterpret_cast<const Bytef*>(bytes.data() + DATA_OFFSET), &compressed);
    if (result != Z_OK || length != PAYLOAD) {
        why = "the payload does not inflate to 65536 bytes";
        return std::nullopt;
    }
    return field<std::uint64_t>(bytes, 0x120);
}

} // namespace

std::uint64_t PALVO_CALL texture_lookup(std::uint64_t name_hash) {
    if (probed(TEXTURE_LOOKUP, {word(name_hash)})) return 0;
    World* w = world();
    if (w == nullptr) return 0;
    std::lock_guard guard(w->mutex);
    return w->known_textures.count(name_hash) != 0 ? 1 : 0;
}

std::uint64_t PALVO_CALL load_texture_file(std::uint64_t path) {
    if (probed(TEXTURE_LOADER, {word(path)})) return 0;
    World* w = world();
    if (w == nullptr) return byte_result(false);
    const auto text = checked_text(path, 4096);
    if (!text) {
        report_problem("texture loader: the path cannot be read");
        return byte_result(false);
    }
    if (load<std::uint64_t>(w->base + TEXTURE_LOADER_READY_OFFSET) == 0) {
        report_problem("texture loader: called before the game can load textures");
        return byte_result(false);
    }
    const std::uint64_t count_at = w->base + TEXTURE_FILE_COUNT_OFFSET;
    if (load<std::uint32_t>(count_at) >= MAX_TEXTURE_FILES) {
        report_problem("texture loader: called with " + std::to_string(load<std::uint32_t>(count_at)) + " files held");
        return byte_result(false);
    }
    // The file is read and inflated before the world lock is taken, so other threads don't wait on
    // the disk.
    const platform::FileBytes file = platform::read_whole_file(path_from_utf8(*text));
    // A non-empty `why` also skips the parsing, so a read failure and a bad file share the report
    // below.
    std::string why = file.error == platform::FileError::none ? std::string() : "it cannot be read";
    std::optional<std::uint64_t> name;
    if (why.empty()) name = texture_in(file.bytes, why);
    if (!name) {
        report_problem("texture loader: " + *text + ": " + why);
        return byte_result(false);
    }
    // The set absorbs a repeated name, but the record list and the count grow on each load: the
    // same file loaded twice uses two of the allowed files.
    std::lock_guard guard(w->mutex);
    w->known_textures.insert(*name);
    w->loaded_textures.push_back({*text, *name});
    store<std::uint32_t>(count_at, load<std::uint32_t>(count_at) + 1);
    return byte_result(true);
}

} // namespace standin_game::behaviour
