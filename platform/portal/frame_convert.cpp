// The frame's pixels, cropped and reordered into 24-bit bottom-up rows.
#include "frame_convert.h"

#include <algorithm>
#include <new>

namespace vxplat::portal {

// Checks a 32-bit frame against its stated size before reading a pixel, settles which rectangle to
// keep, then copies that rectangle row by row into `out`. The layout switch yields byte positions,
// so one copy loop serves the four layouts. On UnknownFormat and BadFrame `out` is left untouched.
ConvertStatus ConvertFrame(const FrameView& f, Rect crop, Grab& out) {
    int r, g, b, a;  // the byte of each channel within a pixel
    switch (f.layout) {
    case PixelLayout::BGRx: b = 0, g = 1, r = 2, a = 3; break;
    case PixelLayout::RGBx: r = 0, g = 1, b = 2, a = 3; break;
    case PixelLayout::xRGB: a = 0, r = 1, g = 2, b = 3; break;
    case PixelLayout::xBGR: a = 0, b = 1, g = 2, r = 3; break;
    default: return ConvertStatus::UnknownFormat;
    }
    if (!f.data || f.width == 0 || f.height == 0 || f.stride < int64_t(f.width) * 4) return ConvertStatus::BadFrame;
    // The last row needs only its pixels, not a full stride: 100x50 with stride 448 needs 448 * 49
    // + 400 = 22352 bytes.
    if (size_t(f.stride) * (f.height - 1) + size_t(f.width) * 4 > f.size) return ConvertStatus::BadFrame;
    if (crop.right <= crop.left || crop.bottom <= crop.top) crop = {0, 0, int32_t(f.width), int32_t(f.height)};
    // Left and top go first because they are the lower bounds for right and bottom. A crop from
    // 120 to 140 in a buffer 100 wide collapses to 100..100 and is refused below.
    crop.left = std::clamp<int32_t>(crop.left, 0, int32_t(f.width));
    crop.top = std::clamp<int32_t>(crop.top, 0, int32_t(f.height));
    crop.right = std::clamp<int32_t>(crop.right, crop.left, int32_t(f.width));
    crop.bottom = std::clamp<int32_t>(crop.bottom, crop.top, int32_t(f.height));
    if (crop.right == crop.left || crop.bottom == crop.top) return ConvertStatus::BadFrame;
    if (f.alpha) {
        // Starts inside out, so the first opaque pixel sets all four edges; if there is none it
        // stays inverted and the crop is kept.
        Rect opaque{crop.right, crop.bottom, crop.left, crop.top};
        for (int32_t y = crop.top; y < crop.bottom; ++y) {
            const uint8_t* row = f.data + size_t(f.stride) * uint32_t(y);
            for (int32_t x = crop.left; x < crop.right; ++x) {
                if (row[size_t(x) * 4 + size_t(a)] != 0xff) continue;
                opaque.left = std::min(opaque.left, x);
                opaque.right = std::max(opaque.right, x + 1);
                opaque.top = std::min(opaque.top, y);
                opaque.bottom = y + 1;
            }
        }
        if (opaque.right > opaque.left) crop = opaque;
    }
    const uint32_t w = uint32_t(crop.right - crop.left), h = uint32_t(crop.bottom - crop.top);

    out.width = w;
    out.height = h;
    out.bpp = 24;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    out.stride = (w * 3 + 3) & ~3u;
    out.paletteRGB.clear();
    try {
        out.bits.assign(size_t(out.stride) * h, 0);
    } catch (const std::bad_alloc&) {
        return ConvertStatus::TooLarge;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = f.data + size_t(f.stride) * (uint32_t(crop.top) + y) + size_t(crop.left) * 4;
        // The top source row lands in the last output row, which makes the picture bottom-up.
        uint8_t* dst = out.bits.data() + size_t(out.stride) * (h - 1 - y);
        for (uint32_t x = 0; x < w; ++x, src += 4, dst += 3) {
            dst[0] = src[b];
            dst[1] = src[g];
            dst[2] = src[r];
        }
    }
    return ConvertStatus::Ok;
}

}  // namespace vxplat::portal
