/*
 * Gets logo textures into the game and fills station display entries with the ones the game knows.
 * The game's own functions are called by address, so their first bytes are compared beforehand.
 * Registration and display derive the name from the logo hash in the same way, which is how an
 * entry finds a texture registered earlier.
 */
#include "kesh/textures.h"

#include <array>
#include <string>

#include "hash.h"
#include "host.h"
#include "kesh/memory.h"
#include "logo.h"
#include "platform/platform.h"
#include "text.h"

namespace {

constexpr std::array<std::uint8_t, 14> TEXTURE_LOOKUP_BYTES = {0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0x41,
                                                               0x54, 0x56, 0x57, 0x55, 0x53, 0x80, 0x3D};
constexpr std::array<std::uint8_t, 19> TEXTURE_LOADER_BYTES = {0x41, 0x57, 0x41, 0x56, 0x41, 0x55, 0x41,
                                                               0x54, 0x56, 0x57, 0x55, 0x53, 0x48, 0x81,
                                                               0xEC, 0x88, 0x02, 0x00, 0x00};
// The loader takes a NUL-terminated path shorter than this.
constexpr std::size_t MAX_TEXTURE_PATH_BYTES = 251;

bool texture_lookup_matches() {
    return game_bytes_equal(GAME_BASE.load() + game_offset::TEXTURE_LOOKUP, TEXTURE_LOOKUP_BYTES);
}

// The path as the loader takes it: valid UTF-8 that names the same file,
// shorter than 251 bytes, without a NUL, naming an existing file.
std::optional<std::string> loader_path(const std::filesystem::path& path) {
    std::string text = path_to_utf8(path);
    // The conversion back must give the same path, otherwise the loader would be handed the name
    // of a different file.
    if (!is_valid_utf8(text) || path_from_utf8(text) != path) return std::nullopt;
    // The longest accepted path has 250 bytes, 251 with its NUL. A NUL inside would cut the path
    // short in c_str().
    if (text.size() >= MAX_TEXTURE_PATH_BYTES || text.find('\0') != std::string::npos) return std::nullopt;
    const auto info = platform::file_info(path);
    if (!info || info->is_directory) return std::nullopt;
    return text;
}

} // namespace

bool find_game_texture(std::uint64_t name_hash) {
    if (!texture_lookup_matches()) return false;
    return call_game_at<std::uint64_t>(game_offset::TEXTURE_LOOKUP, name_hash) != 0;
}

bool register_logo_texture(std::uint64_t logo_hash, const std::filesystem::path& texture_file) {
    const std::uint64_t base = GAME_BASE.load();
    if (!texture_lookup_matches() || !game_bytes_equal(base + game_offset::TEXTURE_LOADER, TEXTURE_LOADER_BYTES))
        return false;
    const std::uint64_t name = texture_name_hash(logo_hash);
    // A texture the game already knows counts as success before the file limit is looked at, so it
    // still works when the table is full.
    if (find_game_texture(name)) return true;

    const auto count = read_game_u32(base + game_offset::TEXTURE_FILE_COUNT);
    // A count of 239 still lets one more file in, 240 does not. An unreadable count is treated as
    // full.
    if (!count || *count >= MAX_GAME_TEXTURE_FILES) {
        log("the game holds no more logos: restart the game to see the new ones");
        return false;
    }
    const std::optional<std::string> path = loader_path(texture_file);
    const auto ready = read_game_u64(base + game_offset::TEXTURE_LOADER_READY);
    if (!path || !ready || *ready == 0) return false;
    const auto loaded = call_game_at<std::uint8_t>(game_offset::TEXTURE_LOADER, reinterpret_cast<std::uint64_t>(path->c_str()));
    // The loader's own success is not enough: the name must also be found afterwards, since that
    // is what the display entries rely on.
    return loaded != 0 && find_game_texture(name);
}

std::vector<StationDisplayEntry> logo_texture_hashes(const std::vector<NewDisplayEntry>& entries) {
    std::vector<StationDisplayEntry> result;
    result.reserve(entries.size());
    for (const NewDisplayEntry& entry : entries) {
        StationDisplayEntry shown{entry.id, entry.name_label, 0, 0};
        if (entry.logo) {
            const std::uint64_t name = texture_name_hash(*entry.logo);
            // An entry whose texture is unknown keeps logo 0 but stays in the list, so the result
            // has the same length and order as the input.
            if (find_game_texture(name)) shown.logo_texture = name;
        }
        result.push_back(shown);
    }
    return result;
}
