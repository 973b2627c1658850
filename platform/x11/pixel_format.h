// Screen pixels to the kit's blue, green, red bytes, for any TrueColor layout the X server hands out
// (depth 16, 24, 30 and 32 in the usual bit orders). No X11 type appears here, so the conversion is
// tested from a table of layouts.
#pragma once

#include <cstdint>

namespace vxplat::x11 {

struct PixelFormat {
    int bitsPerPixel = 32;            // 16, 24 or 32
    uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;  // channel masks
    bool msbFirst = false;            // byte order of a pixel in memory
};

// Converts `count` pixels starting at `src` into 3 bytes each (blue, green, red) at `dst`. Channels
// of other widths than 8 bits are scaled to 0..255, rounding to nearest.
void ToBgr(const PixelFormat& format, const uint8_t* src, int count, uint8_t* dst);

}  // namespace vxplat::x11
