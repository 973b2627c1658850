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

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A recently seen colour and its palette index: direct-mapped, exact (the whole colour is the key).
struct MemoEntry {
    int32_t key = -1;
    uint8_t index = 0;
};
constexpr size_t kMemoSize = 1 << 16;
inline size_t MemoSlot(int key) { return (uint32_t(key) * 2654435761u) >> 16; }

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

    // Two working rows of channel values (B, G, R), the row being visited and the next one up,
    // which collects error. Every stored value is clamped, as each addition is.
    const size_t rowLen = size_t(m_width) * 3;
    std::vector<int> cur(rowLen), next(rowLen);
    auto loadRow = [&](uint32_t y, std::vector<int>& dst) {
        const uint8_t* src = GetRow(y);
        for (size_t i = 0; i < rowLen; ++i) dst[i] = src[i];
    };
    loadRow(0, cur);
    std::vector<MemoEntry> memo(kMemoSize);
    for (uint32_t y = 0; y < m_height; ++y) {
        const bool hasNext = y + 1 < m_height;
        if (hasNext) loadRow(y + 1, next);
        uint8_t* dst = out.GetRow(y);
        int* c = cur.data();
        int* n = next.data();
        for (uint32_t x = 0; x < m_width; ++x, c += 3, n += 3) {
            const int key = (c[2] << 16) | (c[1] << 8) | c[0];
            MemoEntry& m = memo[MemoSlot(key)];
            if (m.key != key) {
                m.key = key;
                m.index = nearest.Find(c[2], c[1], c[0]);
            }
            const uint8_t idx = m.index;
            dst[x] = idx;
            if (!errorDiffusion) continue;
            const CxRGB p = std[idx];
            const int e0 = c[0] - p.b, e1 = c[1] - p.g, e2 = c[2] - p.r;
            if (!(e0 | e1 | e2)) continue;
            // Each share is truncated toward zero on its own.
            const bool hasRight = x + 1 < m_width;
            if (hasRight) {
                c[3] = Clamp255(c[3] + kRight * e0 / 16);
                c[4] = Clamp255(c[4] + kRight * e1 / 16);
                c[5] = Clamp255(c[5] + kRight * e2 / 16);
            }
            if (hasNext) {
                if (x > 0) {
                    n[-3] = Clamp255(n[-3] + kNextLeft * e0 / 16);
                    n[-2] = Clamp255(n[-2] + kNextLeft * e1 / 16);
                    n[-1] = Clamp255(n[-1] + kNextLeft * e2 / 16);
                }
                n[0] = Clamp255(n[0] + kNextMid * e0 / 16);
                n[1] = Clamp255(n[1] + kNextMid * e1 / 16);
                n[2] = Clamp255(n[2] + kNextMid * e2 / 16);
                if (hasRight) {
                    n[3] = Clamp255(n[3] + kNextRight * e0 / 16);
                    n[4] = Clamp255(n[4] + kNextRight * e1 / 16);
                    n[5] = Clamp255(n[5] + kNextRight * e2 / 16);
                }
            }
        }
        std::swap(cur, next);
    }
    out.m_type = m_type;
    Swap(out);
    return true;
}
