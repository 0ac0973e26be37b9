/*
 * Paints the recorded draw calls of a frame over a scene and writes the result as a PNG.
 * write_frame_png makes the canvas, paint_frame replays the calls in recorded order, so later ones
 * cover earlier ones, and fonts and images come from a cache shared by all threads under one lock.
 */
#include "frame_picture.h"

#include <map>
#include <memory>
#include <mutex>

#include "frame_records.h"
#include "raster_text.h"
#include "textures.h"

namespace palvohook {
namespace {

// Decoded once per path: a frame is painted many times in a demo.
struct Loaded {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const Font>> fonts;
    // Map nodes stay where they are when others are added, so image_at can return a reference that
    // outlives its lock; entries must not be erased.
    std::map<std::string, Image> images;
};

Loaded& loaded() {
    static Loaded* value = new Loaded;
    return *value;
}

std::shared_ptr<const Font> font_at(const std::string& path) {
    Loaded& l = loaded();
    std::lock_guard guard(l.lock);
    auto& font = l.fonts[path];
    // A failed load leaves a null entry, so the next call for that path tries again.
    if (!font) font = load_font(path);
    return font;
}

const Image& image_at(const std::string& path) {
    Loaded& l = loaded();
    std::lock_guard guard(l.lock);
    const auto found = l.images.find(path);
    if (found != l.images.end()) return found->second;
    return l.images.emplace(path, load_image(path)).first->second;
}

} // namespace

bool paint_frame(int frame, Canvas& canvas, const std::string& font_path) {
    const std::shared_ptr<const Font> font = font_at(font_path);
    // A missing font fails the whole painting, even for a frame without text.
    if (!font) return false;
    const auto w = static_cast<float>(canvas.width);
    const auto h = static_cast<float>(canvas.height);
    for (std::size_t i = 0; i < draw_count(frame); ++i) {
        const std::optional<DrawCall> call = draw_call(frame, i);
        // Count and call are read under separate locks, so the group may have moved on in between.
        if (!call) break;
        const PalvohookDraw& d = call->draw;
        switch (d.kind) {
        case PALVOHOOK_DRAW_RECT:
            // Positions and sizes are fractions of the canvas: x 0.5 on a width of 1920 is pixel
            // 960.
            fill_rect(canvas, d.x * w, d.y * h, d.width * w, d.height * h, d.colour);
            break;
        case PALVOHOOK_DRAW_TEXT:
            // Text size scales with the height alone: 0.05 of 1080 is 54 pixels.
            draw_text(canvas, *font, call->text, d.x * w, d.y * h, d.size * h, d.colour, d.alignment);
            break;
        case PALVOHOOK_DRAW_IMAGE:
            if (const auto path = texture_path(d.texture))
                draw_image(canvas, image_at(*path), d.x * w, d.y * h, d.width * w, d.height * h, d.alpha);
            break;
        default:
            break;
        }
    }
    return true;
}

bool write_frame_png(int frame, const std::string& path, int width, int height, const std::string& font_path) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    Canvas canvas = make_scene(width, height);
    // No file is written when the painting fails.
    return paint_frame(frame, canvas, font_path) && write_png(canvas, path);
}

} // namespace palvohook
