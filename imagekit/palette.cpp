// The standard palette, built by its rule, and the nearest-colour search.
#include "palette.h"

#include <algorithm>
#include <climits>

namespace cxpalette {

namespace {

// Fills all 256 entries: 0 to 9 from first, 10 to 225 from the hue families, 226 to 245 greys and
// 246 to 255 from last. The blocks must neither overlap nor leave gaps, as an entry's position is
// the index the searches return.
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
    // s starts at 1 because the hue itself takes the slot before the shades: a channel of 170
    // gives 146 at s = 1 and 50 at s = 5.
    auto shade = [](int h, int s) { return h >= 254 ? 255 - 35 * s : h == 170 ? 170 - 24 * s : h == 85 ? 85 - 12 * s : 0; };
    for (int k = 0; k < 18; ++k) {
        const CxRGB h = hues[k];
        for (int t = 0; t < 6; ++t)
            p[10 + 12 * k + t] = {uint8_t(tint(h.r, t)), uint8_t(tint(h.g, t)), uint8_t(tint(h.b, t))};
        // Stored unchanged, so a pure hue such as {254, 0, 0} at index 40 stays distinct from
        // {255, 0, 0} at 249.
        p[16 + 12 * k] = h;
        for (int s = 1; s <= 5; ++s)
            p[16 + 12 * k + s] = {uint8_t(shade(h.r, s)), uint8_t(shade(h.g, s)), uint8_t(shade(h.b, s))};
    }
    for (int i = 0; i < 20; ++i) {
        // Runs from 242 down to 14, so it stays within a byte.
        uint8_t v = uint8_t(242 - 12 * i);
        p[226 + i] = {v, v, v};
    }
    for (int i = 0; i < 10; ++i) p[246 + i] = last[i];
    return p;
}

// Smallest and largest squared distance from a palette channel value to the range [lo, hi].
int MinAxis(int v, int lo, int hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }
// The farther end decides, even for a value outside the range: 10 against [16, 23] gives max(-6,
// 13) = 13. Squaring is left to the constructor.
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
        // The strict comparison keeps the lowest index on ties; with a count of 0 the result is
        // index 0.
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0) break;
        }
    }
    return uint8_t(best);
}

NearestFinder::NearestFinder(const Palette& palette)
    : m_axisMin(3), m_axisMax(3), m_count(kCells, 0), m_lanes(new Lanes[kCells]), m_index(new uint8_t[size_t(kCells) * kLanes]) {
    for (int i = 0; i < 256; ++i) {
        m_r[i] = palette[i].r;
        m_g[i] = palette[i].g;
        m_b[i] = palette[i].b;
    }
    const std::array<int, 256>* values[3] = {&m_r, &m_g, &m_b};
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < (1 << kBits); ++c)
            for (int i = 0; i < 256; ++i) {
                // Position 2 covers 16 to 23, so a value of 10 is stored as 36 (6 squared) and 169
                // (13 squared).
                const int v = (*values[axis])[i], lo = c * kSide, hi = lo + kSide - 1;
                const int mn = MinAxis(v, lo, hi), mx = MaxAxis(v, lo, hi);
                m_axisMin[size_t(axis)][size_t(c)][size_t(i)] = mn * mn;
                m_axisMax[size_t(axis)][size_t(c)][size_t(i)] = mx * mx;
            }
}

uint32_t NearestFinder::FillCell(uint32_t cell) const {
    const int mask = (1 << kBits) - 1;
    // Undoes the packing in Find: colour (255, 128, 0) is in cell 32256, which splits into 31, 16
    // and 0.
    const size_t rc = cell >> (2 * kBits), gc = (cell >> kBits) & mask, bc = cell & mask;
    const int32_t *minR = m_axisMin[0][rc].data(), *minG = m_axisMin[1][gc].data(), *minB = m_axisMin[2][bc].data();
    const int32_t *maxR = m_axisMax[0][rc].data(), *maxG = m_axisMax[1][gc].data(), *maxB = m_axisMax[2][bc].data();
    int32_t minOfMax = INT32_MAX;
    // The entry with this bound is at least that near to every colour in the cell, so an entry
    // whose minimum is larger cannot win. That entry also passes the test below, so the list is
    // never empty.
    for (int i = 0; i < 256; ++i) minOfMax = std::min(minOfMax, maxR[i] + maxG[i] + maxB[i]);
    std::vector<uint8_t> candidates;
    candidates.reserve(16);
    for (int i = 0; i < 256; ++i)
        if (minR[i] + minG[i] + minB[i] <= minOfMax) candidates.push_back(uint8_t(i));
    const uint32_t count = uint32_t(candidates.size());
    if (count > kLanes) {
        m_many[cell] = std::move(candidates);
    } else {
        // Unused lanes repeat the first candidate: its key with a later position never wins.
        Lanes& l = m_lanes[cell];
        for (uint32_t k = 0; k < kLanes; ++k) {
            const uint8_t e = candidates[k < count ? k : 0];
            // Red and green alternate, and blue is paired with 0, to match the 16-bit pairs that
            // Find squares and adds.
            l.rg[2 * k] = int16_t(m_r[e]);
            l.rg[2 * k + 1] = int16_t(m_g[e]);
            l.b0[2 * k] = int16_t(m_b[e]);
            l.b0[2 * k + 1] = 0;
            m_index[size_t(cell) * kLanes + k] = e;
        }
    }
    // The cap matters at 256 candidates, which would wrap to 0 and mark the cell as unfilled.
    m_count[cell] = uint8_t(std::min<uint32_t>(count, 255));
    return count;
}

uint8_t NearestFinder::FindAmongMany(uint32_t cell, int r, int g, int b) const {
    // Needs a cell that FillCell has put in m_many; at() throws otherwise.
    const std::vector<uint8_t>& list = m_many.at(cell);
    uint8_t best = list[0];
    int bestDist = INT_MAX;
    // The list is in index order, so the strict comparison gives the same tie rule as
    // NearestIndexScan.
    for (uint8_t e : list) {
        const int dr = r - m_r[e], dg = g - m_g[e], db = b - m_b[e];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = e;
        }
    }
    return best;
}

const NearestFinder& StandardNearest() {
    // One instance serves all callers, so a cell filled by one lookup is ready for later ones.
    static const NearestFinder finder(StandardPalette());
    return finder;
}

}  // namespace cxpalette
