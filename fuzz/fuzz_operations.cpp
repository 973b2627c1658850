// libFuzzer target: load, then every operation a user can trigger on the working picture: save in
// the four formats, resample to small sizes both ways, crop as the capture does, draw.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imagekit/cximage.h"

namespace {

class NullTarget : public CxDrawTarget {
public:
    void DrawRGB(int, int, int, int, const uint8_t*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CxImage img;
    if (!img.Decode(data, size, CXIMAGE_FORMAT_UNKNOWN)) return 0;
    if (uint64_t(img.GetWidth()) * img.GetHeight() > (1u << 16)) return 0;  // keeps each run short
    std::vector<uint8_t> out;
    for (CxFormat f : {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_JPG, CXIMAGE_FORMAT_PNG}) {
        if (img.Encode(out, f) != CxStatus::Ok) continue;
        CxImage back;
        back.Decode(out.data(), out.size(), f);
    }
    const uint8_t a = size > 0 ? data[size - 1] : 1, b = size > 1 ? data[size - 2] : 1;
    CxImage small = img;
    small.Resample(1 + a % 40, 1 + b % 40);
    CxImage large = img;
    large.Resample(int32_t(img.GetWidth()) + a % 5, int32_t(img.GetHeight()) + 1 + b % 5);
    img.Crop(3, 0, int32_t(img.GetWidth()), int32_t(img.GetHeight()));
    NullTarget target;
    img.Draw(target, 1, 0);
    return 0;
}
