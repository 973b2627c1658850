// The screen's most common pixel layout (blue, green, red, a fourth byte) as blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vxplat {

// `n` pixels of four bytes to three: each pixel stored as four bytes whose last the next pixel
// overwrites (the fourth byte is not always zero, so it is left behind), the last bytewise.
inline void BgrxToBgr(const uint8_t* src, uint8_t* dst, size_t n) {
    for (; n > 1; --n, src += 4, dst += 3) {
        uint32_t v;
        std::memcpy(&v, src, 4);
        std::memcpy(dst, &v, 4);
    }
    if (n) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

}  // namespace vxplat
