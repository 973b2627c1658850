// WebP through libwebp: the picture handed over as ARGB rows (what the lossless coder works on, and
// what libwebp turns into YUV itself for the lossy one), the file gathered in memory.
#include <webp/encode.h>

#include "codecs.h"

namespace cxcodec {

namespace {

int Collect(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

// Fills the picture's ARGB rows from the kit's bottom-up rows (24 or 32 bits, or palette indices).
void ToArgb(const CxImage& image, WebPPicture& picture) {
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const std::vector<CxRGB>& palette = image.GetPalette();
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t* dst = picture.argb + size_t(y) * uint32_t(picture.argb_stride);
        const uint8_t* src = image.GetRow(h - 1 - y);
        if (image.GetBpp() == 24) {
            for (uint32_t x = 0; x < w; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        } else if (image.GetBpp() == 32) {
            for (uint32_t x = 0; x < w; ++x, src += 4)
                dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        } else {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t i = image.GetPixelIndex(x, h - 1 - y);
                const CxRGB c = i < palette.size() ? palette[i] : CxRGB{};
                dst[x] = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
            }
        }
    }
}

}  // namespace

CxStatus EncodeWebp(const CxImage& image, std::vector<uint8_t>& out, int quality) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    // WebP pictures measure at most 16383 pixels a side.
    if (image.GetWidth() > WEBP_MAX_DIMENSION || image.GetHeight() > WEBP_MAX_DIMENSION) return CxStatus::Refused;
    WebPConfig config;
    if (!WebPConfigInit(&config)) return CxStatus::EncoderFailed;
    if (quality < 0) {
        // Lossless at libwebp's default effort (quality 75, method 4), as cwebp -lossless.
        config.lossless = 1;
        config.exact = 1;  // transparent pixels keep their colours: the picture reads back as it was
    } else {
        config.quality = float(quality);
    }
    if (!WebPValidateConfig(&config)) return CxStatus::EncoderFailed;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return CxStatus::EncoderFailed;
    picture.use_argb = 1;
    picture.width = int(image.GetWidth());
    picture.height = int(image.GetHeight());
    if (!WebPPictureAlloc(&picture)) return CxStatus::OutOfMemory;
    ToArgb(image, picture);
    picture.writer = Collect;
    picture.custom_ptr = &out;
    const int ok = WebPEncode(&config, &picture);
    const WebPEncodingError error = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) return error == VP8_ENC_ERROR_OUT_OF_MEMORY ? CxStatus::OutOfMemory : CxStatus::EncoderFailed;
    return CxStatus::Ok;
}

}  // namespace cxcodec
