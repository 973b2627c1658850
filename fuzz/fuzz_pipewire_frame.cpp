// A screen-cast stream's frame is described by another process (its size, stride, layout and crop):
// any description over any bytes is converted, or refused, without a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/portal/frame_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A 32-byte header says what the stream claims; the rest are the frame's bytes.
    if (size < 32) return 0;
    uint32_t h[8];
    std::memcpy(h, data, sizeof h);
    vxplat::portal::FrameView f;
    f.data = data + 32;
    f.size = size - 32;
    f.width = h[0] % 8192;
    f.height = h[1] % 8192;
    f.stride = int32_t(h[2]);
    f.layout = vxplat::portal::PixelLayout(h[3] % 5);
    f.alpha = h[3] & 8;
    const vxplat::Rect crop{int32_t(h[4] % 10000) - 100, int32_t(h[5] % 10000) - 100, int32_t(h[6] % 10000) - 100,
                            int32_t(h[7] % 10000) - 100};
    vxplat::Grab out;
    vxplat::portal::ConvertFrame(f, crop, out);
    return 0;
}
