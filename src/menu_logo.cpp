/*
 * Finds host textures for image files and draws station logos with them. The map is asked first
 * and the host only for a path not in it; when no texture comes back, a square with the fallback
 * text is drawn.
 */
#include "menu_logo.h"

#include "folders.h"
#include "hash.h"
#include "text.h"

std::optional<std::int32_t> lookup_logo_texture(const HostApi* host, LogoTextures& logo_textures,
                                                const std::filesystem::path& path) {
    if (const auto known = logo_textures.find(path); known != logo_textures.end()) return known->second;
    // The host takes UTF-8; a path that does not survive the way there is never asked for.
    const std::string text = path_to_utf8(path);
    if (!is_valid_utf8(text) || path_from_utf8(text) != path) return std::nullopt;
    std::optional<std::int32_t> id;
    if (host != nullptr && host->createTexture != nullptr) {
        const std::int32_t created = host->createTexture(host_text(text).c_str());
        if (created >= 0) id = created;
    }
    // A negative id, a null host or a missing createTexture stores an empty answer, which later
    // calls return without asking again.
    logo_textures.emplace(path, id);
    return id;
}

void draw_station_logo(const HostApi* host, const ScreenMetrics& m, LogoTextures& logo_textures,
                       const std::optional<std::uint64_t>& logo, VirtualRect r, std::string_view fallback) {
    if (logo) {
        const auto texture = lookup_logo_texture(host, logo_textures, logos_dir() / (hex16(*logo) + ".png"));
        if (texture) {
            draw_image_snapped(host, m, *texture, r);
            return;
        }
    }
    fill_snapped(host, m, r.x, r.y, r.x + r.w, r.y + r.h, menu_colour::LOGO_PLACEHOLDER);
    // 23.68 is 0.74 times the size 32, the same ratio as 16.28 to 22 in draw_row; another size
    // needs another offset to keep it.
    paint_text(host, m, fallback, r.x + 0.5f * r.w, (r.y + 0.5f * r.h) - 23.68f, 32.0f, menu_colour::TEXT, 1);
}
