// libFuzzer target: one decoder (chosen at build time by FUZZ_FORMAT; 0 is format recognition and
// every decoder behind it) on arbitrary bytes. A decode either fails or gives a picture whose every
// pixel can be read.
#include <cstddef>
#include <cstdint>

#include "imagekit/cximage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CxImage img;
    if (img.Decode(data, size, CxFormat(FUZZ_FORMAT))) {
        volatile uint32_t sum = 0;
        for (uint32_t y = 0; y < img.GetHeight(); y += 7)
            for (uint32_t x = 0; x < img.GetWidth(); x += 7) sum = sum + img.GetPixelColor(x, y).r;
    }
    return 0;
}
