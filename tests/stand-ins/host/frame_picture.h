#pragma once
// A recorded frame painted as a PNG file.
#include <cstdint>
#include <string>

#include "raster.h"

namespace palvohook {

// The frame's drawRect, drawText and drawImage calls in order, over the
// stand-in scene, at `width` by `height` pixels (the client size the
// plug-in was given); images from the files their textures were created
// from. False when the font or the PNG cannot be had.
bool write_frame_png(int frame, const std::string& path, int width, int height, const std::string& font_path);
// The same painting into a canvas (tests).
bool paint_frame(int frame, Canvas& canvas, const std::string& font_path);

} // namespace palvohook
