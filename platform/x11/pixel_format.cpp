// Conversion of screen rows: a copy for the common 8-8-8 layout, scaled masks otherwise.
#include "pixel_format.h"

#include "platform/pixel_rows.h"

namespace vxplat::x11 {

namespace {

// The mask's set bits must be contiguous: 0xF800 gives shift 11 and max 31. A zero mask leaves max
// at 0, for which Of returns 0 instead of dividing by it.
struct Channel {
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t mask) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        max = mask >> shift;
    }
    uint8_t Of(uint32_t px) const {
        if (!max) return 0;
        const uint32_t v = (px >> shift) & max;
        // Half of max is added to round to nearest: with max 31, v = 16 gives (4080 + 15) / 31 =
        // 132.
        return uint8_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

uint32_t ReadPixel(const uint8_t* p, int bytes, bool msbFirst) {
    uint32_t v = 0;
    if (msbFirst)
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    else
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void ToBgr(const PixelFormat& f, const uint8_t* src, int count, uint8_t* dst) {
    // With these masks in little-endian order the bytes already lie as blue, green, red, spare. A
    // negative count must not reach the size_t cast, where it would turn huge.
    if (f.bitsPerPixel == 32 && f.red == 0xFF0000 && f.green == 0xFF00 && f.blue == 0xFF && !f.msbFirst) {
        if (count > 0) BgrxToBgr(src, dst, size_t(count));
        return;
    }
    const Channel r(f.red), g(f.green), b(f.blue);
    const int bytes = f.bitsPerPixel / 8;
    for (int x = 0; x < count; ++x, src += bytes, dst += 3) {
        const uint32_t px = ReadPixel(src, bytes, f.msbFirst);
        dst[0] = b.Of(px);
        dst[1] = g.Of(px);
        dst[2] = r.Of(px);
    }
}

}  // namespace vxplat::x11
