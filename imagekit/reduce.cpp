// DecreaseBpp: reduction of a 24-bit picture to the standard palette with the program's error
// diffusion.
#include <algorithm>
#include <cstring>
#include <vector>

#include "palette.h"
#include "ximage.h"

namespace {

// Error weights in sixteenths for the right neighbour and, in the next row visited, the left,
// middle and right neighbours. Deliberately not Floyd-Steinberg's 7, 3, 5, 1: two sixteenths of
// every error are dropped.
constexpr int kRight = 7, kNextLeft = 2, kNextMid = 4, kNextRight = 1;

inline uint8_t AddClamped(uint8_t v, int delta) {
    int x = int(v) + delta;
    return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
}

// Adds the share of `err` (three channels) to the B, G, R bytes at p, each channel clamped.
inline void Spread(uint8_t* p, const int err[3], int weight) {
    p[0] = AddClamped(p[0], weight * err[0] / 16);  // truncation toward zero
    p[1] = AddClamped(p[1], weight * err[1] / 16);
    p[2] = AddClamped(p[2], weight * err[2] / 16);
}

}  // namespace

bool CxImage::DecreaseBpp(uint32_t bpp, bool errorDiffusion, const CxRGB* palette, uint32_t) {
    if (!IsValid()) return false;
    if (m_bpp < 8) return false;
    if (m_bpp == 8) return true;  // keeps its own palette and pixels
    if (bpp != 8 || palette) return false;  // only the standard-palette reduction exists

    CxImage out;
    if (!out.Create(m_width, m_height, 8)) return false;
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    out.SetPalette(std::vector<CxRGB>(std.begin(), std.end()));
    const cxpalette::NearestFinder& nearest = cxpalette::StandardNearest();

    // Two working rows (B, G, R), the one being visited and the next one up, which collects error.
    const size_t rowLen = size_t(m_width) * 3;
    std::vector<uint8_t> cur(GetRow(0), GetRow(0) + rowLen), next(rowLen);
    // The last colour asked for is answered again at once.
    int lastKey = -1;
    uint8_t lastIndex = 0;
    for (uint32_t y = 0; y < m_height; ++y) {
        const bool hasNext = y + 1 < m_height;
        if (hasNext) std::memcpy(next.data(), GetRow(y + 1), rowLen);
        uint8_t* dst = out.GetRow(y);
        for (uint32_t x = 0; x < m_width; ++x) {
            uint8_t* c = cur.data() + size_t(x) * 3;
            const int key = (c[2] << 16) | (c[1] << 8) | c[0];
            uint8_t idx;
            if (key == lastKey) {
                idx = lastIndex;
            } else {
                idx = nearest.Find(c[2], c[1], c[0]);
                lastKey = key;
                lastIndex = idx;
            }
            dst[x] = idx;
            if (!errorDiffusion) continue;
            const CxRGB p = std[idx];
            const int err[3] = {c[0] - p.b, c[1] - p.g, c[2] - p.r};
            if (!err[0] && !err[1] && !err[2]) continue;
            const bool hasRight = x + 1 < m_width;
            if (hasRight) Spread(c + 3, err, kRight);
            if (hasNext) {
                uint8_t* n = next.data() + size_t(x) * 3;
                if (x > 0) Spread(n - 3, err, kNextLeft);
                Spread(n, err, kNextMid);
                if (hasRight) Spread(n + 3, err, kNextRight);
            }
        }
        std::swap(cur, next);
    }
    out.m_type = m_type;
    Swap(out);
    return true;
}
