// BMP decoder: 1, 4, 8, 16, 24 and 32 bits, uncompressed or bit fields, bottom-up or top-down.
#include <cstring>

#include "bytes.h"
#include "codecs.h"

using cxbytes::le16;
using cxbytes::le32;

namespace {

// One channel of a bit-field pixel scaled to 8 bits.
struct Field {
    // For a mask of adjacent ones, shift is the position of its lowest set bit and bits its width:
    // 0x7C00 gives shift 10 and bits 5.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        // A zero mask has no set bit to stop the first loop below, so it leaves here with bits at
        // 0, which get() reads as an absent channel.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
    }
    // Scales with rounding to the nearest value: a 5-bit 16 has max 31 and gives (16 * 255 + 15) /
    // 31 = 132. The product is taken in 64 bits because a wide mask would overflow 32.
    uint8_t get(uint32_t px) const {
        if (!bits) return 0;
        uint32_t v = (px & mask) >> shift;
        // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum as a
        // constant.
        uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        return uint8_t((uint64_t(v) * 255 + max / 2) / max);
    }
};

}  // namespace

namespace cxcodec {

// out is assigned only at the very end, so any error return leaves the caller's picture as it was.
CxStatus DecodeBmp(const uint8_t* d, size_t size, CxImage& out) {
    if (size < 2 || d[0] != 'B' || d[1] != 'M') return CxStatus::BadSignature;
    // 14 bytes of file header plus the 12-byte core header, which covers every read up to the end
    // of the core branch.
    if (size < 14 + 12) return CxStatus::Truncated;
    uint32_t offset = le32(d + 10);
    uint32_t hsize = le32(d + 14);
    // Signed 64 bits let a height of -2147483648 be negated below without overflow.
    int64_t width, height;
    uint16_t planes, bpp;
    uint32_t compression = 0, colorsUsed = 0;
    size_t palEntry = 4;
    if (hsize == 12) {  // OS/2 core header
        width = le16(d + 18);
        height = int16_t(le16(d + 20));
        planes = le16(d + 22);
        bpp = le16(d + 24);
        palEntry = 3;
    } else if (hsize >= 40 && hsize <= 124) {
        if (size < 14 + size_t(hsize)) return CxStatus::Truncated;
        width = int32_t(le32(d + 18));
        height = int32_t(le32(d + 22));
        planes = le16(d + 26);
        bpp = le16(d + 28);
        compression = le32(d + 30);
        colorsUsed = le32(d + 46);
    } else {
        return CxStatus::BadHeader;
    }
    if (planes != 1 || width <= 0 || height == 0) return CxStatus::BadHeader;
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return CxStatus::BadHeader;
    const bool bitfields = compression == 3 || compression == 6;
    if (compression != 0 && !(bitfields && (bpp == 16 || bpp == 32))) return CxStatus::Unsupported;

    // Channel masks for 16 and 32 bits.
    uint32_t rmask = 0, gmask = 0, bmask = 0;
    if (bitfields) {
        // The masks occupy bytes 54 to 65, straight after the first 40 header bytes, whether or
        // not hsize counts them.
        if (size < 14 + 40 + 12) return CxStatus::Truncated;
        rmask = le32(d + 54);
        gmask = le32(d + 58);
        bmask = le32(d + 62);
        if (!rmask && !gmask && !bmask) return CxStatus::BadHeader;
    } else if (bpp == 16) {
        rmask = 0x7C00; gmask = 0x03E0; bmask = 0x001F;
    } else if (bpp == 32) {
        rmask = 0xFF0000; gmask = 0x00FF00; bmask = 0x0000FF;
    }

    // The pixels must all be in the file before anything is allocated for them.
    uint64_t srcStride = CxImage::RowBytes(uint32_t(width), bpp);
    uint64_t need = srcStride * uint64_t(height);
    // The order matters: size - offset is unsigned and would wrap if offset > size had not been
    // ruled out first.
    if (offset < 14 + hsize || offset > size || need > size - offset) return CxStatus::Truncated;
    // Paletted depths are kept, while 16 and 32 bits are expanded or cut to 24, so no alpha
    // survives.
    uint16_t outBpp = bpp <= 8 ? bpp : 24;
    if (CxStatus st = CxImage::CheckSize(uint32_t(width), uint32_t(height), outBpp); st != CxStatus::Ok) return st;

    std::vector<CxRGB> palette;
    if (bpp <= 8) {
        uint32_t max = 1u << bpp;
        uint32_t n = colorsUsed ? colorsUsed : max;
        if (n > max) return CxStatus::BadHeader;
        size_t palStart = 14 + hsize + (bitfields ? 12 : 0);
        // The palette must end before the pixels. As offset is already known to lie within size,
        // this also keeps the reads below inside the buffer.
        if (palStart + n * palEntry > offset) return CxStatus::BadHeader;
        // Sized for every index the depth can express, not just the n stored entries, so a pixel
        // index past n still finds an entry.
        palette.resize(max);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = d + palStart + i * palEntry;
            palette[i] = {p[2], p[1], p[0]};
        }
    }

    CxImage img;
    if (!img.Create(uint32_t(width), uint32_t(height), outBpp)) return img.GetLastStatus();
    if (bpp <= 8) img.SetPalette(palette);
    const uint8_t* pixels = d + offset;
    const uint32_t h = uint32_t(height), w = uint32_t(width);
    const bool raw = bpp <= 8 || bpp == 24;  // stored exactly as we keep pictures
    // One block copy works only if row order and stride both match; otherwise rows are copied
    // singly.
    if (raw && !topDown && srcStride == img.GetStride()) {
        std::memcpy(img.GetBits(), pixels, img.GetSize());  // the common case: our layout exactly
    } else if (raw) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(img.GetRow(y), pixels + (topDown ? h - 1 - y : y) * srcStride, img.GetStride());
    } else {
        Field fr(rmask), fg(gmask), fb(bmask);
        for (uint32_t y = 0; y < h; ++y) {
            // Top-down files are flipped here: with h = 3, output row 0 comes from file row 2.
            const uint8_t* src = pixels + (topDown ? h - 1 - y : y) * srcStride;
            uint8_t* dst = img.GetRow(y);
            for (uint32_t x = 0; x < w; ++x, dst += 3) {
                uint32_t px = bpp == 16 ? le16(src + x * 2) : le32(src + x * 4);
                dst[0] = fb.get(px);
                dst[1] = fg.get(px);
                dst[2] = fr.get(px);
            }
        }
    }
    // Padding bytes are zero in our pictures, whatever the file held there.
    const uint32_t used = uint32_t((uint64_t(w) * outBpp + 7) / 8);
    if (used < img.GetStride())
        for (uint32_t y = 0; y < h; ++y) std::memset(img.GetRow(y) + used, 0, img.GetStride() - used);
    out = std::move(img);
    return CxStatus::Ok;
}

}  // namespace cxcodec
