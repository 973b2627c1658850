// The standard palette, built by its rule, and the nearest-colour search.
#include "palette.h"

#include <algorithm>
#include <climits>

namespace cxpalette {

namespace {

Palette BuildStandard() {
    Palette p{};
    const CxRGB first[10] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                             {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
    const CxRGB last[10] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    // The 18 hues; the pure ones use 254 for their full channels.
    const CxRGB hues[18] = {{255, 170, 0}, {255, 85, 0},   {254, 0, 0},   {255, 0, 85},   {255, 0, 170}, {254, 0, 254},
                            {170, 0, 255}, {85, 0, 255},   {0, 0, 254},   {0, 85, 255},   {0, 170, 255}, {0, 254, 254},
                            {0, 255, 170}, {0, 255, 85},   {0, 254, 0},   {85, 255, 0},   {170, 255, 0}, {254, 254, 0}};
    for (int i = 0; i < 10; ++i) p[i] = first[i];
    // Each channel of a family entry follows from the same channel of the hue.
    auto tint = [](int h, int t) { return h >= 254 ? 255 : h == 170 ? 240 - 14 * t : h == 85 ? 227 - 28 * t : 212 - 35 * t; };
    auto shade = [](int h, int s) { return h >= 254 ? 255 - 35 * s : h == 170 ? 170 - 24 * s : h == 85 ? 85 - 12 * s : 0; };
    for (int k = 0; k < 18; ++k) {
        const CxRGB h = hues[k];
        for (int t = 0; t < 6; ++t)
            p[10 + 12 * k + t] = {uint8_t(tint(h.r, t)), uint8_t(tint(h.g, t)), uint8_t(tint(h.b, t))};
        p[16 + 12 * k] = h;
        for (int s = 1; s <= 5; ++s)
            p[16 + 12 * k + s] = {uint8_t(shade(h.r, s)), uint8_t(shade(h.g, s)), uint8_t(shade(h.b, s))};
    }
    for (int i = 0; i < 20; ++i) {
        uint8_t v = uint8_t(242 - 12 * i);
        p[226 + i] = {v, v, v};
    }
    for (int i = 0; i < 10; ++i) p[246 + i] = last[i];
    return p;
}

// Smallest and largest squared distance from a palette channel value to the range [lo, hi].
int MinAxis(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
int MaxAxis(int v, int lo, int hi) { return std::max(v - lo, hi - v); }

}  // namespace

const Palette& StandardPalette() {
    static const Palette p = BuildStandard();
    return p;
}

uint8_t NearestIndexScan(const CxRGB* palette, size_t count, int r, int g, int b) {
    int best = 0;
    long bestDist = LONG_MAX;
    for (int i = 0; i < int(count); ++i) {
        long dr = r - palette[i].r, dg = g - palette[i].g, db = b - palette[i].b;
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return uint8_t(best);
}

NearestFinder::NearestFinder(const Palette& palette) {
    for (int i = 0; i < 256; ++i) {
        m_r[i] = palette[i].r;
        m_g[i] = palette[i].g;
        m_b[i] = palette[i].b;
    }
    m_cellStart.resize(kCells + 1);
    m_candidates.reserve(kCells * 4);
    const int mask = (1 << kBits) - 1, last = kSide - 1;
    for (uint32_t cell = 0; cell < uint32_t(kCells); ++cell) {
        const int r0 = int(cell >> (2 * kBits)) * kSide, g0 = int((cell >> kBits) & mask) * kSide, b0 = int(cell & mask) * kSide;
        int minOfMax = INT_MAX;
        std::array<int, 256> minDist{};
        for (int i = 0; i < 256; ++i) {
            int a = MinAxis(m_r[i], r0, r0 + last), b = MinAxis(m_g[i], g0, g0 + last), c = MinAxis(m_b[i], b0, b0 + last);
            minDist[i] = a * a + b * b + c * c;
            int x = MaxAxis(m_r[i], r0, r0 + last), y = MaxAxis(m_g[i], g0, g0 + last), z = MaxAxis(m_b[i], b0, b0 + last);
            minOfMax = std::min(minOfMax, x * x + y * y + z * z);
        }
        m_cellStart[cell] = uint32_t(m_candidates.size());
        for (int i = 0; i < 256; ++i)
            if (minDist[i] <= minOfMax) m_candidates.push_back(uint8_t(i));
    }
    m_cellStart[kCells] = uint32_t(m_candidates.size());
}

const NearestFinder& StandardNearest() {
    static const NearestFinder finder(StandardPalette());
    return finder;
}

}  // namespace cxpalette
