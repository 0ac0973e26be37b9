#pragma once
// Station logos: the cache of 256 by 256 logo PNGs in the logos folder, named
// by the hash64 of their bytes, and the game texture files made from them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "logo_image.h"
#include "texture_file.h"

constexpr std::size_t MAX_SHARED_LOGO_BYTES = 524288;

// The logo of a station without a configured image, or whose image cannot be read.
extern const std::string_view BUILTIN_LOGO_PNG;

// The station's logo hash: its configured image (or the built-in logo when
// none is configured) as a cached PNG. None when the configured file cannot be
// looked at, the PNG cannot be written, or `stop` was set before the image was
// done (then nothing is written).
std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>& logo_path,
                                          const std::filesystem::path& logos_folder, const std::atomic<bool>& stop);
// Puts PNG bytes into the cache unchanged, through a part file and a rename.
// A file of the name that holds these bytes is kept; any other (one cut short)
// is replaced.
std::optional<std::uint64_t> store_png(std::string_view png, const std::filesystem::path& logos_folder);
// True when "{:016x}.png" of the hash is a file whose bytes have that hash.
bool logo_png_intact(const std::filesystem::path& logos_folder, std::uint64_t hash);
// Checks a peer's logo and stores it; true when it is in the cache afterwards.
bool accept_shared_logo(std::uint64_t announced_hash, std::string_view png, const std::filesystem::path& logos_folder);
// The hash by which the game knows the logo's texture.
std::uint64_t texture_name_hash(std::uint64_t logo_hash);
bool texture_file_ready(const std::filesystem::path& logos_folder, std::uint64_t logo_hash);

// The memo of a source image: the text whose hash64 names it, and the reading
// of its content.
std::string memo_key_text(std::string_view path_text, std::uint64_t size, std::uint64_t modified_ms);
std::optional<std::uint64_t> parse_memo(std::string_view text);
