// wl_shm pixels to blue, green, red rows, bottom row first.
#include "shm_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <new>

#include "platform/pixel_rows.h"
#include "platform/prefault.h"

namespace vxplat::wayland {

namespace {

// Where blue, green and red lie in one pixel's bytes in memory (the DRM formats are little-endian
// words: XRGB8888 is B, G, R, X in memory), and how many bytes a pixel takes.
struct Layout {
    uint32_t format;
    int bytes, b, g, r;
};
// The letters of a format name run from the word's highest byte to its lowest, so memory holds
// them reversed: kRgba8888 lies as A, B, G, R, which gives b = 1, g = 2, r = 3 and leaves byte 0
// for alpha. A format and its X twin share their offsets. A format without a row here is unknown
// to all the conversions below.
constexpr Layout kLayouts[] = {
    {kArgb8888, 4, 0, 1, 2}, {kXrgb8888, 4, 0, 1, 2}, {kAbgr8888, 4, 2, 1, 0}, {kXbgr8888, 4, 2, 1, 0},
    {kRgba8888, 4, 1, 2, 3}, {kRgbx8888, 4, 1, 2, 3}, {kBgra8888, 4, 3, 2, 1}, {kBgrx8888, 4, 3, 2, 1},
    {kRgb888, 3, 0, 1, 2},   {kBgr888, 3, 2, 1, 0},
};

// The pointer leads into the constant table, so it stays good for the whole run; null means a
// format without a row.
const Layout* Find(uint32_t format) {
    for (const Layout& l : kLayouts)
        if (l.format == format) return &l;
    return nullptr;
}

// One row's pixels to blue, green, red: the common layouts with their offsets known to the
// compiler (a screen's worth of pixels goes through here), the rest by the table.
template <int Bytes, int B, int G, int R>
void ConvertFixed(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i, src += Bytes, dst += 3) {
        dst[0] = src[B];
        dst[1] = src[G];
        dst[2] = src[R];
    }
}

// `n` counts pixels, not bytes: `src` must hold n * l.bytes bytes and `dst` takes n * 3. The
// branches go by offsets rather than by format code, so the alpha and the X variant of a layout
// take the same path.
void ConvertRow(const Layout& l, const uint8_t* src, uint8_t* dst, size_t n) {
    if (l.bytes == 4 && l.b == 0 && l.g == 1 && l.r == 2) return BgrxToBgr(src, dst, n);
    if (l.bytes == 4 && l.b == 2 && l.g == 1 && l.r == 0) return ConvertFixed<4, 2, 1, 0>(src, dst, n);
    // Three bytes already in blue, green, red order need no shuffling.
    if (l.bytes == 3 && l.b == 0 && l.g == 1 && l.r == 2) {
        std::memcpy(dst, src, n * 3);
        return;
    }
    // What is left comes here: the four layouts with colour in the last byte, and kBgr888.
    for (size_t i = 0; i < n; ++i, src += l.bytes, dst += 3) {
        dst[0] = src[l.b];
        dst[1] = src[l.g];
        dst[2] = src[l.r];
    }
}

}  // namespace

bool KnownShmFormat(uint32_t format) { return Find(format) != nullptr; }

// The header fields of `out` are written before the size is checked, so after TooLarge they no
// longer describe the bits it holds.
GrabStatus NewGrab(uint32_t width, uint32_t height, uint8_t fill, Grab& out) {
    out.width = width;
    out.height = height;
    out.bpp = 24;
    // Rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of colour and (120 +
    // 31) / 32 * 4 = 16 bytes of stride. The product is taken in 64 bits so that a large width
    // does not wrap in it.
    out.stride = uint32_t(((uint64_t(width) * 24 + 31) / 32) * 4);
    out.paletteRGB.clear();
    const uint64_t bytes = uint64_t(out.stride) * height;
    // An empty picture gets the same answer as one above 1 GiB.
    if (width == 0 || height == 0 || bytes > (uint64_t(1) << 30)) return GrabStatus::TooLarge;
    try {
        AssignPrefaulted(out.bits, size_t(bytes), fill);
    } catch (const std::bad_alloc&) {
        return GrabStatus::TooLarge;
    }
    return GrabStatus::Ok;
}

// True says that the format is known, not that a pixel was written: a buffer wholly outside `out`
// also gives true.
bool PasteShm(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
              int dx, int dy, Grab& out) {
    const Layout* l = Find(format);
    if (!l) return false;
    if (uint64_t(width) * uint32_t(l->bytes) > stride) return true;  // nothing sensible to read: stays white
    // The buffer columns that land inside the picture, x1 exclusive. With dx = -10, a buffer 100
    // wide and a picture 50 wide, x0 = 10 and x1 = 60, so column 10 lands on picture column 0.
    const int x0 = std::max(0, -dx), x1 = std::min<int64_t>(width, int64_t(out.width) - dx);
    for (uint32_t y = 0; y < height; ++y) {
        const int64_t oy = int64_t(dy) + y;
        if (oy < 0 || oy >= int64_t(out.height) || x1 <= x0) continue;
        // `y` counts from the top of the image; a bottom-first buffer is therefore read from its
        // far end.
        const uint8_t* row = src + size_t(yInvert ? height - 1 - y : y) * stride;
        // The grab's rows are bottom first, so picture row 0 is the last one in `bits`. dx + x0
        // cannot be negative, as x0 is at least -dx.
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride + size_t(dx + x0) * 3;
        ConvertRow(*l, row + size_t(x0) * uint32_t(l->bytes), dst, size_t(x1 - x0));
    }
    return true;
}

bool ShmFormatHasAlpha(uint32_t format) {
    return format == kArgb8888 || format == kAbgr8888 || format == kRgba8888 || format == kBgra8888;
}

GrabStatus ShmToGrabWithAlpha(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                              bool premultiplied, Grab& out) {
    const Layout* l = Find(format);
    // Has to come before the alpha offset is worked out: the offsets 0, 1, 2 and 3 add up to 6
    // just for the four-byte layouts, and a format with alpha is one of those.
    if (!l || !ShmFormatHasAlpha(format)) return GrabStatus::UnknownFormat;
    // The alpha byte is the one of the four that holds no colour.
    const int a = 6 - l->b - l->g - l->r;
    out.width = width;
    out.height = height;
    out.bpp = 32;
    // Four-byte pixels fill whole words, so no padding is needed.
    out.stride = width * 4;
    out.paletteRGB.clear();
    const uint64_t bytes = uint64_t(out.stride) * height;
    // A source row shorter than its pixels is refused here, where PasteShm leaves the picture as
    // it was.
    if (!width || !height || bytes > (uint64_t(1) << 30) || uint64_t(width) * 4 > stride) return GrabStatus::TooLarge;
    try {
        AssignPrefaulted(out.bits, size_t(bytes), 0);
    } catch (const std::bad_alloc&) {
        return GrabStatus::TooLarge;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = src + size_t(y) * stride;
        uint8_t* d = out.bits.data() + size_t(height - 1 - y) * out.stride;
        for (uint32_t x = 0; x < width; ++x, p += 4, d += 4) {
            const unsigned alpha = p[a];
            const unsigned c[3] = {p[l->b], p[l->g], p[l->r]};
            // Colours are divided by alpha again, rounded to nearest: 64 at alpha 128 gives (16320
            // + 64) / 128 = 128. Alpha 0 is answered apart, since it would divide by zero, and a
            // colour above its alpha is capped at 255.
            for (int k = 0; k < 3; ++k)
                d[k] = !premultiplied || alpha == 255 ? uint8_t(c[k]) : alpha == 0 ? 0 : uint8_t(std::min(255u, (c[k] * 255 + alpha / 2) / alpha));
            d[3] = uint8_t(alpha);
        }
    }
    return GrabStatus::Ok;
}

bool PasteShmScaled(uint32_t format, const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride, bool yInvert,
                    int dx, int dy, int dw, int dh, Grab& out) {
    if (dw == int(width) && dh == int(height)) return PasteShm(format, src, width, height, stride, yInvert, dx, dy, out);
    const Layout* l = Find(format);
    if (!l) return false;
    if (uint64_t(width) * uint32_t(l->bytes) > stride || dw <= 0 || dh <= 0 || !width || !height) return true;
    // Clipped as in PasteShm, but in columns of the resized picture rather than of the buffer.
    const int x0 = std::max(0, -dx), x1 = int(std::min<int64_t>(dw, int64_t(out.width) - dx));
    if (x1 <= x0) return true;
    // The source column of each picture column, as byte offsets.
    std::vector<size_t> column(size_t(x1 - x0));
    // The middle of column x is (2x + 1) / (2 dw) of the way across. Two columns enlarged to four
    // give 0, 0, 1, 1; four reduced to two give 1 and 3. The result stays below `width`, since 2x
    // + 1 is below 2 dw.
    for (int x = x0; x < x1; ++x)
        column[size_t(x - x0)] = size_t((uint64_t(2 * x + 1) * width) / uint64_t(2 * dw)) * uint32_t(l->bytes);
    for (int y = 0; y < dh; ++y) {
        const int64_t oy = int64_t(dy) + y;
        if (oy < 0 || oy >= int64_t(out.height)) continue;
        const uint32_t sy = uint32_t((uint64_t(2 * y + 1) * height) / uint64_t(2 * dh));
        const uint8_t* row = src + size_t(yInvert ? height - 1 - sy : sy) * stride;
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(oy)) * out.stride + size_t(dx + x0) * 3;
        for (size_t off : column) {
            const uint8_t* p = row + off;
            dst[0] = p[l->b];
            dst[1] = p[l->g];
            dst[2] = p[l->r];
            dst += 3;
        }
    }
    return true;
}

double ComposedScale(const ShmPiece* pieces, size_t count) {
    // Taken from widths alone; a piece without a layout width is passed over, as it would divide
    // by zero. Pieces of 3840 and 1920 pixels, each over 1920 layout units, give 2.
    double scale = 0;
    for (size_t i = 0; i < count; ++i)
        if (pieces[i].w > 0) scale = std::max(scale, double(pieces[i].width) / pieces[i].w);
    return scale > 0 ? scale : 1;
}

GrabStatus ComposeScreen(int ax, int ay, int aw, int ah, double scale, const ShmPiece* pieces, size_t count, Grab& out) {
    // Written as a negation so that a scale that is not a number is refused too.
    if (aw <= 0 || ah <= 0 || !(scale > 0)) return GrabStatus::TooLarge;
    const double w = std::round(aw * scale), h = std::round(ah * scale);
    if (w > 1e6 || h > 1e6) return GrabStatus::TooLarge;
    // All formats are checked before the picture is made, so an unknown one leaves `out` untouched
    // and the result of the paste below needs no check.
    for (size_t i = 0; i < count; ++i)
        if (!KnownShmFormat(pieces[i].format)) return GrabStatus::UnknownFormat;
    const GrabStatus st = NewGrab(uint32_t(w), uint32_t(h), 0, out);
    if (st != GrabStatus::Ok) return st;
    // Where pieces overlap, the later one covers the earlier.
    for (size_t i = 0; i < count; ++i) {
        const ShmPiece& p = pieces[i];
        if (!p.data || p.w <= 0 || p.h <= 0) continue;
        // Edges rounded alike for every piece: two pieces side by side meet without gap or overlap.
        const int x0 = int(std::lround((p.x - ax) * scale)), x1 = int(std::lround((p.x + p.w - ax) * scale));
        // At scale 1.5, pieces from 0 to 101 and from 101 to 201 get the edges 0, 152 and 302:
        // heights of 152 and 150 that share the edge 152.
        const int y0 = int(std::lround((p.y - ay) * scale)), y1 = int(std::lround((p.y + p.h - ay) * scale));
        PasteShmScaled(p.format, p.data, p.width, p.height, p.stride, p.yInvert, x0, y0, x1 - x0, y1 - y0, out);
    }
    return GrabStatus::Ok;
}

// Rows are bottom first in the three pictures.
bool PutWindowInFrame(const Grab& frame, const Rect& taken, const Rect& client, const Grab& window, int ox, int oy, Grab& out) {
    const int tw = taken.right - taken.left;
    if (tw <= 0 || frame.bpp != 24 || window.bpp != 32) return false;
    // One scale, measured across the width, serves both directions.
    const double scale = double(frame.width) / tw;
    const int cx = int(std::lround((client.left - taken.left) * scale)), cy = int(std::lround((client.top - taken.top) * scale));
    const int cw = int(std::lround((client.right - client.left) * scale)), ch = int(std::lround((client.bottom - client.top) * scale));
    // The surface must cover the whole client part, even what the frame would clip. Up to here
    // `out` is untouched.
    if (ox < 0 || oy < 0 || cw <= 0 || ch <= 0 || ox + cw > int(window.width) || oy + ch > int(window.height)) return false;
    out.width = frame.width;
    out.height = frame.height;
    out.bpp = 32;
    out.stride = out.width * 4;
    out.paletteRGB.clear();
    try {
        // The 0xFF fill is what makes the frame opaque: the loop below writes three bytes of each
        // four and leaves the alpha byte alone.
        out.bits.assign(size_t(out.stride) * out.height, 0xFF);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* src = frame.bits.data() + size_t(frame.stride) * y;
        uint8_t* dst = out.bits.data() + size_t(out.stride) * y;
        for (uint32_t x = 0; x < out.width; ++x) std::copy(src + x * 3, src + x * 3 + 3, dst + x * 4);
    }
    // `y` counts from the top of the frame, so both row addresses below are turned round. A client
    // part that reaches over the frame's edge is clipped.
    for (int y = std::max(0, cy); y < std::min(cy + ch, int(out.height)); ++y) {
        const int sy = oy + (y - cy);
        const uint8_t* src = window.bits.data() + size_t(window.stride) * (window.height - 1 - uint32_t(sy));
        uint8_t* dst = out.bits.data() + size_t(out.stride) * (out.height - 1 - uint32_t(y));
        const int x0 = std::max(0, cx), x1 = std::min(cx + cw, int(out.width));
        // Whole pixels are copied, the surface's alpha with them. With cx = -4, x0 is 0 and
        // reading starts four columns further in, at ox + 4.
        if (x1 > x0) std::copy(src + size_t(ox + x0 - cx) * 4, src + size_t(ox + x1 - cx) * 4, dst + size_t(x0) * 4);
    }
    return true;
}

}  // namespace vxplat::wayland
