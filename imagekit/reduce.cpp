// DecreaseBpp: reduction of a 24-bit picture to the standard palette with the program's error
// diffusion.
#include "reduce.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "palette.h"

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
constexpr size_t kMemoBits = 12, kMemoSize = size_t(1) << kMemoBits;  // small enough to stay in the first-level cache
inline size_t MemoSlot(int key) { return (uint32_t(key) * 2654435761u) >> (32 - kMemoBits); }

// (w * e) / 16 per lane, truncated toward zero; |e| <= 255 keeps w * e inside 16 bits.
inline __m128i Share(__m128i e, short w) {
    const __m128i t = _mm_mullo_epi16(e, _mm_set1_epi16(w));
    const __m128i bias = _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(15));
    return _mm_srai_epi16(_mm_add_epi16(t, bias), 4);
}

// Adds a share to the pixel (four 16-bit lanes) at p, clamped to 0..255.
inline void AddShare(int16_t* p, __m128i share) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    v = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(v, share), _mm_setzero_si128()), _mm_set1_epi16(255));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

namespace cxreduce {

void ReduceReference(const CxImage& src, CxImage& out, bool errorDiffusion) {
    const uint32_t w = src.GetWidth(), h = src.GetHeight();
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    // Two working rows of channel values (B, G, R), the row being visited and the next one up,
    // which collects error. Every stored value is clamped, as each addition is.
    const size_t rowLen = size_t(w) * 3;
    std::vector<int> cur(rowLen), next(rowLen);
    auto loadRow = [&](uint32_t y, std::vector<int>& dst) {
        const uint8_t* s = src.GetRow(y);
        for (size_t i = 0; i < rowLen; ++i) dst[i] = s[i];
    };
    loadRow(0, cur);
    for (uint32_t y = 0; y < h; ++y) {
        const bool hasNext = y + 1 < h;
        if (hasNext) loadRow(y + 1, next);
        uint8_t* dst = out.GetRow(y);
        int* c = cur.data();
        int* n = next.data();
        for (uint32_t x = 0; x < w; ++x, c += 3, n += 3) {
            const uint8_t idx = cxpalette::NearestIndexScan(std, c[2], c[1], c[0]);
            dst[x] = idx;
            if (!errorDiffusion) continue;
            const CxRGB p = std[idx];
            const int e0 = c[0] - p.b, e1 = c[1] - p.g, e2 = c[2] - p.r;
            if (!(e0 | e1 | e2)) continue;
            // Each share is truncated toward zero on its own.
            const bool hasRight = x + 1 < w;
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
}

void Reduce(const CxImage& src, CxImage& out, bool errorDiffusion) {
    const uint32_t w = src.GetWidth(), h = src.GetHeight();
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    const cxpalette::NearestFinder& nearest = cxpalette::StandardNearest();
    // Palette colours as B, G, R, 0 lanes.
    alignas(16) int16_t pal[256][4];
    for (int i = 0; i < 256; ++i) {
        pal[i][0] = std[i].b;
        pal[i][1] = std[i].g;
        pal[i][2] = std[i].r;
        pal[i][3] = 0;
    }
    std::vector<MemoEntry> memo(kMemoSize);
    auto nearestIndex = [&](int r, int g, int b) {
        const int key = (r << 16) | (g << 8) | b;
        MemoEntry& m = memo[MemoSlot(key)];
        if (m.key != key) {
            m.key = key;
            m.index = nearest.Find(r, g, b);
        }
        return m.index;
    };
    const size_t lanes = (size_t(w) + 2) * 4;  // a spare pixel at each end takes shares that fall outside
    auto loadRow = [&](uint32_t y, int16_t* d) { cxbytes::WidenRow(src.GetRow(y), w, d); };

    if (!errorDiffusion) {
        std::vector<int16_t> row(lanes, 0);
        for (uint32_t y = 0; y < h; ++y) {
            loadRow(y, row.data() + 4);
            const int16_t* c = row.data() + 4;
            uint8_t* dst = out.GetRow(y);
            for (uint32_t x = 0; x < w; ++x, c += 4) dst[x] = nearestIndex(c[2], c[1], c[0]);
        }
        return;
    }

    // Rows are diffused kRows at a time in a skewed wavefront: row k + 1 runs two pixels behind row
    // k, by which time the three shares from the row before have reached its pixel. Every value
    // sees its additions in the reference's order; the rows' chains of work are independent, so
    // the processor overlaps them.
    constexpr uint32_t kRows = 4;
    std::vector<int16_t> buffers((kRows + 1) * lanes, 0);
    int16_t* rows[kRows + 1];
    for (uint32_t k = 0; k <= kRows; ++k) rows[k] = buffers.data() + k * lanes + 4;
    struct Chain {
        int16_t* c;     // the row's working values
        int16_t* n;     // the row after it, which takes its shares
        uint8_t* dst;
        __m128i right;  // the share for its next pixel
    };
    loadRow(0, rows[0]);
    for (uint32_t y0 = 0; y0 < h; y0 += kRows) {
        const uint32_t count = std::min(kRows, h - y0);
        for (uint32_t k = 1; k <= count; ++k) {
            if (y0 + k < h) loadRow(y0 + k, rows[k]);
            rows[k][4 * size_t(w)] = rows[k][4 * size_t(w) + 1] = rows[k][4 * size_t(w) + 2] = 0;
        }
        Chain chains[kRows];
        for (uint32_t k = 0; k < count; ++k) chains[k] = {rows[k], rows[k + 1], out.GetRow(y0 + k), _mm_setzero_si128()};
        const uint32_t steps = w + 2 * (count - 1);
        for (uint32_t t = 0; t < steps; ++t) {
#pragma GCC unroll 4
            for (uint32_t k = 0; k < kRows; ++k) {
                const uint32_t x = t - 2 * k;  // wraps past w when the row has not started yet
                if (k >= count || x >= w) continue;
                Chain& ch = chains[k];
                int16_t* c = ch.c + 4 * size_t(x);
                __m128i v = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), ch.right);
                v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
                const int r = _mm_extract_epi16(v, 2), g = _mm_extract_epi16(v, 1), b = _mm_extract_epi16(v, 0);
                const int key = (r << 16) | (g << 8) | b;
                MemoEntry& m = memo[MemoSlot(key)];
                if (m.key != key) {
                    m.key = key;
                    m.index = nearest.Find(r, g, b);
                }
                const uint8_t index = m.index;
                ch.dst[x] = index;
                const __m128i e = _mm_sub_epi16(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pal[index])));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(e, _mm_setzero_si128())) == 0xFFFF) {
                    ch.right = _mm_setzero_si128();
                    continue;
                }
                ch.right = Share(e, kRight);
                int16_t* n = ch.n + 4 * size_t(x);
                AddShare(n - 4, Share(e, kNextLeft));
                AddShare(n, Share(e, kNextMid));
                AddShare(n + 4, Share(e, kNextRight));
            }
        }
        // The last row of this group, with its shares, leads the next group. (The picture's last
        // row sent its shares into a buffer that is not read again.)
        std::swap(rows[0], rows[count]);
    }
}

}  // namespace cxreduce

bool CxImage::DecreaseBpp(uint32_t bpp, bool errorDiffusion, const CxRGB* palette, uint32_t) {
    if (!IsValid()) return false;
    if (m_bpp < 8) return false;
    if (m_bpp == 8) return true;  // keeps its own palette and pixels
    if (bpp != 8 || palette) return false;  // only the standard-palette reduction exists

    CxImage out;
    if (!out.Create(m_width, m_height, 8)) return false;
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    out.SetPalette(std::vector<CxRGB>(std.begin(), std.end()));
    cxreduce::Reduce(*this, out, errorDiffusion);
    out.m_type = m_type;
    Swap(out);
    return true;
}
