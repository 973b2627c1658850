// Little- and big-endian field access for the codecs, and the widening of pixel rows.
#pragma once

#include <cstdint>
#include <vector>

namespace cxbytes {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
inline void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }

// `n` pixels of three bytes to four lanes each (the fourth 0), for kernels that take a pixel a step.
template <class Lane>
inline void WidenRow(const uint8_t* s, uint32_t n, Lane* d) {
    for (uint32_t i = 0; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
    }
}

}  // namespace cxbytes
