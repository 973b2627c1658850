// Little- and big-endian field access for the codecs, and the widening of pixel rows.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace cxbytes {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
inline void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }

// `n` pixels of three bytes to four lanes each (the fourth 0), for kernels that take a pixel a step.
// Four pixels a step in vector registers while a 16-byte load stays inside the row, then one by one.
template <class Lane>
inline void WidenRow(const uint8_t* s, uint32_t n, Lane* d) {
    static_assert(std::is_same_v<Lane, int16_t> || std::is_same_v<Lane, uint8_t>);
    uint32_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first3 = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1), next3 = _mm_set_epi16(0, -1, -1, -1, 0, 0, 0, 0);
    const __m128i third = _mm_set_epi16(0, 0, 0, 0, 0, -1, 0, 0);
    for (; i + 6 <= n; i += 4, s += 12, d += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i x = _mm_unpacklo_epi8(b, zero);  // b0 g0 r0 b1 g1 r1 b2 g2
        const __m128i y = _mm_unpackhi_epi8(b, zero);  // r2 b3 g3 r3 ...
        const __m128i p01 = _mm_or_si128(_mm_and_si128(x, first3), _mm_and_si128(_mm_slli_si128(x, 2), next3));
        const __m128i p23 = _mm_or_si128(_mm_or_si128(_mm_srli_si128(x, 12), _mm_and_si128(_mm_slli_si128(y, 4), third)),
                                         _mm_and_si128(_mm_slli_si128(y, 6), next3));
        if constexpr (std::is_same_v<Lane, int16_t>) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p01);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), p23);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(p01, p23));
        }
    }
    for (; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
    }
}

}  // namespace cxbytes
