// wl_shm pixels to blue, green, red rows, bottom row first.
#include "shm_pixels.h"

#include <algorithm>
#include <new>

namespace vxplat::wayland {

namespace {

// Where blue, green and red lie in one pixel's bytes in memory (the DRM formats are little-endian
// words: XRGB8888 is B, G, R, X in memory), and how many bytes a pixel takes.
struct Layout {
    uint32_t format;
    int bytes, b, g, r;
};
constexpr Layout kLayouts[] = {
    {kArgb8888, 4, 0, 1, 2}, {kXrgb8888, 4, 0, 1, 2}, {kAbgr8888, 4, 2, 1, 0}, {kXbgr8888, 4, 2, 1, 0},
    {kRgba8888, 4, 1, 2, 3}, {kRgbx8888, 4, 1, 2, 3}, {kBgra8888, 4, 3, 2, 1}, {kBgrx8888, 4, 3, 2, 1},
    {kRgb888, 3, 0, 1, 2},   {kBgr888, 3, 2, 1, 0},
};

const Layout* Find(uint32_t format) {
    for (const Layout& l : kLayouts)
        if (l.format == format) return &l;
    return nullptr;
}

}  // namespace

bool KnownShmFormat(uint32_t format) { return Find(format) != nullptr; }

GrabStatus NewWhiteGrab(uint32_t width, uint32_t height, Grab& out) {
    out.width = width;
    out.height = height;
    out.bpp = 24;
    out.stride = uint32_t(((uint64_t(width) * 24 + 31) / 32) * 4);
    out.paletteRGB.clear();
    const uint64_t bytes = uint64_t(out.stride) * height;
    if (width == 0 || height == 0 || bytes > (uint64_t(1) << 30)) return GrabStatus::TooLarge;
    try {
        out.bits.assign(size_t(bytes), 0xFF);
    } catch (const std::bad_alloc&) {
        return GrabStatus::TooLarge;
    }
    return GrabStatus::Ok;
}

bool PasteShm(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
              int dx, int dy, Grab& out) {
    const Layout* l = Find(format);
    if (!l) return false;
    if (uint64_t(width) * uint32_t(l->bytes) > stride) return true;  // nothing sensible to read: stays white
    const int x0 = std::max(0, -dx), x1 = std::min<int64_t>(width, int64_t(out.width) - dx);
    for (uint32_t y = 0; y < height; ++y) {
        const int64_t oy = int64_t(dy) + y;
        if (oy < 0 || oy >= int64_t(out.height) || x1 <= x0) continue;
        const uint8_t* row = src + size_t(yInvert ? height - 1 - y : y) * stride;
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride + size_t(dx + x0) * 3;
        for (int x = x0; x < x1; ++x, dst += 3) {
            const uint8_t* p = row + size_t(x) * uint32_t(l->bytes);
            dst[0] = p[l->b];
            dst[1] = p[l->g];
            dst[2] = p[l->r];
        }
    }
    return true;
}

}  // namespace vxplat::wayland
