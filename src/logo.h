#pragma once
// Station logos: the logo cache and the game texture files.
#include <cstdint>
#include <filesystem>
#include <optional>

std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>& logo_path,
                                          const std::filesystem::path& logos_folder);
bool write_texture_file(const std::filesystem::path& logos_folder, std::uint64_t hash);
