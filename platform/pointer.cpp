// The pointer drawn over a grab: its picture blended where its hot spot stands, at the grab's scale.
#include <algorithm>
#include <cmath>

#include "platform.h"

namespace vxplat {

void DrawPointer(uint8_t* bits, uint32_t width, uint32_t height, uint32_t stride, uint16_t bpp, const Rect& area, double scale,
                 const PointerPicture& p) {
    if (!bits || !p.width || !p.height || p.rgba.size() < size_t(p.width) * p.height * 4 || (bpp != 24 && bpp != 32)) return;
    const int px = bpp / 8;
    // The pointer picture's pixel (i, j) covers grab pixels from here, `k` grab pixels a pointer pixel.
    const double k = scale / (p.scale > 0 ? p.scale : 1.0);
    const double left = (p.x - area.left) * scale - p.hotX * k, top = (p.y - area.top) * scale - p.hotY * k;
    const int x0 = std::max(0, int(std::floor(left))), y0 = std::max(0, int(std::floor(top)));
    const int x1 = std::min(int(width), int(std::ceil(left + p.width * k)));
    const int y1 = std::min(int(height), int(std::ceil(top + p.height * k)));
    for (int y = y0; y < y1; ++y) {
        const int j = int((y + 0.5 - top) / k);
        if (j < 0 || j >= int(p.height)) continue;
        uint8_t* row = bits + size_t(height - 1 - uint32_t(y)) * stride;
        for (int x = x0; x < x1; ++x) {
            const int i = int((x + 0.5 - left) / k);
            if (i < 0 || i >= int(p.width)) continue;
            const uint8_t* s = p.rgba.data() + (size_t(j) * p.width + size_t(i)) * 4;
            const unsigned a = s[3];
            if (!a) continue;
            uint8_t* d = row + size_t(x) * px;
            const uint8_t bgr[3] = {s[2], s[1], s[0]};
            if (px == 4) {
                // Over a pixel that may be transparent itself: the blend of two alphas.
                const unsigned da = d[3], oa = a + da * (255 - a) / 255;
                for (int c = 0; c < 3; ++c)
                    d[c] = uint8_t(oa ? (bgr[c] * a + d[c] * da * (255 - a) / 255 + oa / 2) / oa : 0);
                d[3] = uint8_t(oa);
            } else {
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((bgr[c] * a + d[c] * (255 - a) + 127) / 255);
            }
        }
    }
}

}  // namespace vxplat
