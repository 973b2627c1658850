// The standard 256-colour palette and the exact nearest-colour search over it.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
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

// The same answers as NearestIndexScan for one palette, found among a few candidates. For each
// 8 x 8 x 8 cell of the colour cube the candidates are the entries (in index order) that can be
// nearest to some colour in it: an entry is kept when its smallest possible distance to the cell
// does not exceed the smallest worst-case distance of any entry, so the winner is always among
// them. A cell's candidates are found at its first use (nothing is built up front) and kept as
// one cache line of 16-bit lanes, so that up to eight distances are taken at once without a
// branch; cells with more candidates (about 1 %) are scanned one by one. Not for use from two
// threads at once.
class NearestFinder {
public:
    explicit NearestFinder(const Palette& palette);
    uint8_t Find(int r, int g, int b) const {
        const uint32_t cell = uint32_t(((r >> kShift) << (2 * kBits)) | ((g >> kShift) << kBits) | (b >> kShift));
        uint32_t count = m_count[cell];
        if (count == 0) count = FillCell(cell);
        if (count > kLanes) return FindAmongMany(cell, r, g, b);
        const Lanes& l = m_lanes[cell];
        const __m128i rg = _mm_set1_epi32(int((g << 16) | r)), bb = _mm_set1_epi32(b);
        const __m128i d0 = _mm_sub_epi16(rg, _mm_load_si128(reinterpret_cast<const __m128i*>(l.rg)));
        const __m128i d1 = _mm_sub_epi16(rg, _mm_load_si128(reinterpret_cast<const __m128i*>(l.rg + 8)));
        const __m128i e0 = _mm_sub_epi16(bb, _mm_load_si128(reinterpret_cast<const __m128i*>(l.b0)));
        const __m128i e1 = _mm_sub_epi16(bb, _mm_load_si128(reinterpret_cast<const __m128i*>(l.b0 + 8)));
        // Squared distances, times 8, plus the candidate's position: the smallest key is the
        // nearest candidate, the first one on a tie.
        const __m128i k0 = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(_mm_madd_epi16(d0, d0), _mm_madd_epi16(e0, e0)), 3),
                                        _mm_set_epi32(3, 2, 1, 0));
        const __m128i k1 = _mm_or_si128(_mm_slli_epi32(_mm_add_epi32(_mm_madd_epi16(d1, d1), _mm_madd_epi16(e1, e1)), 3),
                                        _mm_set_epi32(7, 6, 5, 4));
        __m128i m = Min32(k0, k1);
        m = Min32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
        m = Min32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        return m_index[size_t(cell) * kLanes + (uint32_t(_mm_cvtsi128_si32(m)) & 7)];
    }

private:
    static constexpr int kShift = 3, kBits = 8 - kShift, kCells = 1 << (3 * kBits), kSide = 1 << kShift;
    static constexpr uint32_t kLanes = 8;
    struct alignas(64) Lanes {
        int16_t rg[16];  // red, green of each candidate
        int16_t b0[16];  // blue, 0
    };
    static __m128i Min32(__m128i a, __m128i b) {
        const __m128i aGreater = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(aGreater, b), _mm_andnot_si128(aGreater, a));
    }
    uint32_t FillCell(uint32_t cell) const;
    uint8_t FindAmongMany(uint32_t cell, int r, int g, int b) const;
    std::array<int, 256> m_r{}, m_g{}, m_b{};
    // Per axis, per cell position along it, per entry: the smallest and largest squared distance
    // from the entry's value to the cell's 8 values on that axis.
    std::vector<std::array<std::array<int32_t, 256>, 1 << kBits>> m_axisMin, m_axisMax;
    mutable std::vector<uint8_t> m_count;         // per cell: 0 until used, then its candidates
    mutable std::unique_ptr<Lanes[]> m_lanes;     // per cell, up to kLanes candidates
    mutable std::unique_ptr<uint8_t[]> m_index;   // per cell, the palette index of each lane
    mutable std::unordered_map<uint32_t, std::vector<uint8_t>> m_many;  // cells with more than kLanes candidates
};

// The finder for the standard palette, built on first use.
const NearestFinder& StandardNearest();

}  // namespace cxpalette
