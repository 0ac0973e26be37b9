#pragma once
// Logo textures in the game: handing a texture file to the game's loader and
// asking the game whether it knows a texture.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "kesh/layout.h"
#include "kesh/radio_list.h"

inline constexpr std::uint32_t MAX_GAME_TEXTURE_FILES = 240;

bool find_game_texture(std::uint64_t name_hash);
bool register_logo_texture(std::uint64_t logo_hash, const std::filesystem::path& texture_file);
// The entries with their logo field set to the texture's name hash when the
// game knows that texture; 0 otherwise and for an entry without a logo.
std::vector<StationDisplayEntry> logo_texture_hashes(const std::vector<NewDisplayEntry>& entries);
