// DecreaseBpp: reduction of a 24-bit picture to the standard palette with the program's error
// diffusion.
#include "reduce.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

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
    // Working rows with one spare pixel at each end, so that shares meant for neighbours outside
    // the picture land in padding that is never read; above the top row a scratch row takes them.
    const size_t lanes = (size_t(w) + 2) * 4;
    std::vector<int16_t> cur(lanes, 0), next(lanes, 0);
    auto loadRow = [&](uint32_t y, std::vector<int16_t>& dst) {
        const uint8_t* s = src.GetRow(y);
        int16_t* d = dst.data() + 4;
        for (uint32_t x = 0; x < w; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0;
        }
        dst[4 * (size_t(w) + 1)] = dst[4 * (size_t(w) + 1) + 1] = dst[4 * (size_t(w) + 1) + 2] = 0;
    };
    loadRow(0, cur);
    std::vector<MemoEntry> memo(kMemoSize);
    for (uint32_t y = 0; y < h; ++y) {
        if (y + 1 < h) loadRow(y + 1, next);
        uint8_t* dst = out.GetRow(y);
        int16_t* c = cur.data() + 4;
        int16_t* n = next.data() + 4;
        for (uint32_t x = 0; x < w; ++x, c += 4, n += 4) {
            const int key = (c[2] << 16) | (c[1] << 8) | c[0];
            MemoEntry& m = memo[MemoSlot(key)];
            if (m.key != key) {
                m.key = key;
                m.index = nearest.Find(c[2], c[1], c[0]);
            }
            dst[x] = m.index;
            if (!errorDiffusion) continue;
            const __m128i e = _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pal[m.index])));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(e, _mm_setzero_si128())) == 0xFFFF) continue;
            AddShare(c + 4, Share(e, kRight));  // the spare pixel past the right edge takes it there
            AddShare(n - 4, Share(e, kNextLeft));
            AddShare(n, Share(e, kNextMid));
            AddShare(n + 4, Share(e, kNextRight));
        }
        // The top row's shares went into `next`, which is not read again.
        std::swap(cur, next);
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
