// The standard palette's nearest entries by cell, a table made at build time: for each 8 x 8 x 8
// cell of the colour cube, the few entries (at most eight) nearest to some colour in it, in index
// order. The nearest entry of a colour is then the first smallest of eight distances, taken at
// once in 16-bit lanes; the distances saturate at 65535, which no nearest distance reaches, so
// the answer equals the plain scan's for every colour (the generator checks the whole cube).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace cxpalette {

struct alignas(64) CellRecord {
    int16_t b[8], g[8], r[8];
    uint8_t index[8];
};

constexpr uint32_t kCellCount = 1 << 15;
extern const uint16_t kStandardCells[kCellCount];  // per cell, its record
extern const CellRecord kStandardCellRecords[];

// The cell of a colour given as 0xRRGGBB.
inline uint32_t CellOf(uint32_t rgb) { return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F); }

// Whether the processor has SSE4.1's PHMINPOSUW, which finds the smallest of eight unsigned
// 16-bit lanes and its first position in one instruction.
inline bool HasMinPos() {
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}

// The first nearest entry of a record to the colour whose blue, green and red are lanes 0, 1, 2
// of `bgr` (16 bits each, 0..255). kMinPos only where HasMinPos().
template <bool kMinPos = false>
inline uint8_t NearestInRecord(const CellRecord& rec, __m128i bgr) {
    __m128i b = _mm_shufflelo_epi16(bgr, 0x00), g = _mm_shufflelo_epi16(bgr, 0x55), r = _mm_shufflelo_epi16(bgr, 0xAA);
    b = _mm_sub_epi16(_mm_unpacklo_epi64(b, b), _mm_load_si128(reinterpret_cast<const __m128i*>(rec.b)));
    g = _mm_sub_epi16(_mm_unpacklo_epi64(g, g), _mm_load_si128(reinterpret_cast<const __m128i*>(rec.g)));
    r = _mm_sub_epi16(_mm_unpacklo_epi64(r, r), _mm_load_si128(reinterpret_cast<const __m128i*>(rec.r)));
    // Each square is below 65536, exact as unsigned 16 bits; the sum saturates.
    const __m128i d = _mm_adds_epu16(_mm_adds_epu16(_mm_mullo_epi16(b, b), _mm_mullo_epi16(g, g)), _mm_mullo_epi16(r, r));
    if constexpr (kMinPos) {
        // Written out, as the rest of the program is built for processors without it.
        __m128i m;
        __asm__("phminposuw %1, %0" : "=x"(m) : "x"(d));
        return rec.index[_mm_extract_epi16(m, 1)];
    } else {
        // The smallest unsigned lane (flipped to signed order for the signed minimum), then its
        // first position.
        const __m128i s = _mm_xor_si128(d, _mm_set1_epi16(-32768));
        __m128i m = _mm_min_epi16(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
        m = _mm_shuffle_epi32(_mm_shufflelo_epi16(m, 0), 0);
        return rec.index[__builtin_ctz(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(s, m)))) >> 1];
    }
}

template <bool kMinPos = false>
inline uint8_t NearestInRecord(const CellRecord& rec, int r, int g, int b) {
    return NearestInRecord<kMinPos>(rec, _mm_set_epi16(0, 0, 0, 0, 0, int16_t(r), int16_t(g), int16_t(b)));
}

// The nearest standard entry of a colour given as 0xRRGGBB and as lanes (see above).
template <bool kMinPos = false>
inline uint8_t StandardNearestIndex(uint32_t rgb, __m128i bgr) {
    return NearestInRecord<kMinPos>(kStandardCellRecords[kStandardCells[CellOf(rgb)]], bgr);
}
inline uint8_t StandardNearestIndex(int r, int g, int b) {
    return NearestInRecord(kStandardCellRecords[kStandardCells[CellOf(uint32_t((r << 16) | (g << 8) | b))]], r, g, b);
}

}  // namespace cxpalette
