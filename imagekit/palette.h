// The standard 256-colour palette and the exact nearest-colour search over it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cximage.h"

namespace cxpalette {

using Palette = std::array<CxRGB, 256>;

// The standard palette: ten system colours, 18 hue families of 12, 20 greys, ten system colours.
const Palette& StandardPalette();

// Nearest entry by squared distance, lowest index on ties, a zero distance ending the scan:
// the plain scan over the first `count` entries, kept as the reference and used for short palettes.
uint8_t NearestIndexScan(const CxRGB* palette, size_t count, int r, int g, int b);
inline uint8_t NearestIndexScan(const Palette& palette, int r, int g, int b) {
    return NearestIndexScan(palette.data(), palette.size(), r, g, b);
}

// The same answers as NearestIndexScan for one palette, from a table built once: for each
// 8 x 8 x 8 cell of the colour cube, the entries (in index order) that can be nearest to some
// colour in that cell. An entry is kept when its smallest possible distance to the cell does not
// exceed the smallest worst-case distance of any entry, so the winner is always among them.
class NearestFinder {
public:
    explicit NearestFinder(const Palette& palette);
    uint8_t Find(int r, int g, int b) const {
        const uint32_t cell = uint32_t(((r >> kShift) << (2 * kBits)) | ((g >> kShift) << kBits) | (b >> kShift));
        const uint32_t begin = m_cellStart[cell], end = m_cellStart[cell + 1];
        if (end - begin == 1) return m_candidates[begin];
        uint8_t best = m_candidates[begin];
        int bestDist = INT32_MAX;
        for (uint32_t i = begin; i < end; ++i) {
            const uint8_t e = m_candidates[i];
            const int dr = r - m_r[e], dg = g - m_g[e], db = b - m_b[e];
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDist) {
                bestDist = d;
                best = e;
                if (d == 0) break;
            }
        }
        return best;
    }

private:
    static constexpr int kShift = 3, kBits = 8 - kShift, kCells = 1 << (3 * kBits), kSide = 1 << kShift;
    std::array<int, 256> m_r{}, m_g{}, m_b{};
    std::vector<uint32_t> m_cellStart;
    std::vector<uint8_t> m_candidates;
};

// The finder for the standard palette, built on first use.
const NearestFinder& StandardNearest();

}  // namespace cxpalette
