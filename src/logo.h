#pragma once
// Station logos: the logo cache and the game texture files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

std::optional<std::uint64_t> prepare_logo(const std::optional<std::filesystem::path>& logo_path,
                                          const std::filesystem::path& logos_folder);
bool write_texture_file(const std::filesystem::path& logos_folder, std::uint64_t hash);
// Checks a peer's logo and stores it; true when it is in the cache afterwards.
bool accept_shared_logo(std::uint64_t announced_hash, std::string_view png, const std::filesystem::path& logos_folder);
