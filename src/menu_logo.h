#pragma once
// Logo images in the menu: one host texture per image file for the life of
// the plug-in, and a station's logo or a placeholder square in its place.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "host.h"
#include "menu_paint.h"

using LogoTextures = std::map<std::filesystem::path, std::optional<std::int32_t>>;

// The texture of the image file: asked of the host once, the answer (a
// failure too) remembered; none for a path that is not valid Unicode.
std::optional<std::int32_t> lookup_logo_texture(const HostApi* host, LogoTextures& logo_textures,
                                                const std::filesystem::path& path);
// The cached logo PNG of the hash, or a placeholder square with the text.
void draw_station_logo(const HostApi* host, const ScreenMetrics& metrics, LogoTextures& logo_textures,
                       const std::optional<std::uint64_t>& logo, VirtualRect rect, std::string_view fallback);
