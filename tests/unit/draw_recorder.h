#pragma once
// A host whose draw and texture functions record their calls, for the menu's
// drawing tests. One recorder at a time (the functions are plain pointers).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host.h"
#include "menu_paint.h"

namespace draw_recorder {

struct Call {
    enum Kind { rect, label, image } kind = rect;
    float x = 0, y = 0, w = 0, h = 0; // fractions of the client size
    std::uint32_t colour = 0;
    float size = 0;
    std::int32_t alignment = 0;
    std::int32_t texture = -1;
    float alpha = 0;
    std::string text;
};

struct Record {
    std::vector<Call> calls;
    std::vector<std::string> texture_paths; // every createTexture call
    std::set<std::string> failing;          // paths createTexture refuses
    std::vector<std::string> created;       // index: texture id
};

inline Record& record() {
    static Record value;
    return value;
}

inline void PALVO_CALL draw_rect(float x, float y, float w, float h, std::uint32_t colour) {
    record().calls.push_back({Call::rect, x, y, w, h, colour});
}
inline void PALVO_CALL draw_text(const char* text, float x, float y, float size, std::uint32_t colour,
                                 std::int32_t alignment) {
    Call call{Call::label, x, y, 0, 0, colour, size, alignment};
    call.text = text;
    record().calls.push_back(call);
}
inline void PALVO_CALL draw_image(std::int32_t texture, float x, float y, float w, float h, float alpha) {
    Call call{Call::image, x, y, w, h};
    call.texture = texture;
    call.alpha = alpha;
    record().calls.push_back(call);
}
inline std::int32_t PALVO_CALL create_texture(const char* path) {
    Record& r = record();
    r.texture_paths.emplace_back(path);
    if (r.failing.contains(path)) return -1;
    r.created.emplace_back(path);
    return static_cast<std::int32_t>(r.created.size() - 1);
}

// A host that draws and creates textures; the record starts empty.
inline HostApi recording_host() {
    record() = Record{};
    HostApi host;
    host.drawRect = draw_rect;
    host.drawText = draw_text;
    host.drawImage = draw_image;
    host.createTexture = create_texture;
    return host;
}

inline std::vector<Call> of_kind(Call::Kind kind) {
    std::vector<Call> out;
    for (const Call& call : record().calls)
        if (call.kind == kind) out.push_back(call);
    return out;
}

// The calls' fractions back in pixels.
struct Pixels {
    float x, y, w, h;
};
inline Pixels pixels(const Call& call, const ScreenMetrics& m) {
    return {call.x * m.width, call.y * m.height, call.w * m.width, call.h * m.height};
}

} // namespace draw_recorder
