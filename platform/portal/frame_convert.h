// One video frame of a screen-cast stream turned into the kit's rows: the crop applied, the
// channels reordered, the rows turned bottom-up. No PipeWire type here, so it is tested alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vxplat::portal {

// 32-bit pixel layouts a stream may carry, named by their bytes in memory (the fourth byte is
// ignored: alpha or padding).
enum class PixelLayout { Unknown, BGRx, RGBx, xRGB, xBGR };

struct FrameView {
    const uint8_t* data = nullptr;  // the first byte of the first row
    size_t size = 0;                // bytes readable from `data`
    uint32_t width = 0, height = 0; // the buffer's size
    int32_t stride = 0;             // bytes from one row to the next
    PixelLayout layout = PixelLayout::Unknown;
    bool alpha = false;  // the fourth byte is opacity (not padding)
};

enum class ConvertStatus { Ok, UnknownFormat, BadFrame, TooLarge };

// The part `crop` of the frame (the whole frame when `crop` is empty), clipped to the buffer, as
// 24-bit rows. With opacity, the part is narrowed to the opaque pixels: a window's stream carries
// its client-side shadow as translucent margins, which the window as seen on screen does not
// have (nothing is narrowed when no pixel is opaque). BadFrame when the buffer is shorter than its
// size and stride say.
ConvertStatus ConvertFrame(const FrameView& frame, Rect crop, Grab& out);

}  // namespace vxplat::portal
