// BMP encoder: the working-file layout (both headers, 3780 pixels per metre, rows bottom-up).
#include <cstring>

#include "bytes.h"
#include "codecs.h"

namespace {

// Both headers and the palette; the rows follow as the picture holds them.
CxStatus AppendBmpHead(const CxImage& image, std::vector<uint8_t>& out, uint64_t& imageBytes) {
    // Both failing returns come before the first push_back, so `out` gains no partial header when
    // the picture is empty or too large.
    if (!image.IsValid()) return CxStatus::NoPicture;
    using cxbytes::put16;
    using cxbytes::put32;
    // A palette picture gets its full table: 8 bits give 256 entries and 1024 bytes, so the pixels
    // start at 54 + 1024 = 1078. At 24 and 32 bits there is no table and they start at 54.
    const uint32_t colours = image.GetBpp() <= 8 ? (1u << image.GetBpp()) : 0;
    const uint32_t paletteBytes = colours * 4;
    imageBytes = uint64_t(image.GetStride()) * image.GetHeight();
    // Summed in 64 bits, because the header's size field holds only 32 and a wrapped sum would
    // slip past the check below.
    const uint64_t fileSize = 14 + 40 + paletteBytes + imageBytes;
    if (fileSize > 0xFFFFFFFFull) return CxStatus::BadSize;
    // Room for the rows too, so that EncodeBmp's insert need not reallocate when `out` starts
    // empty.
    out.reserve(size_t(fileSize));
    out.push_back('B');
    out.push_back('M');
    put32(out, uint32_t(fileSize));
    put32(out, 0);  // two reserved words
    put32(out, 14 + 40 + paletteBytes);
    put32(out, 40);
    put32(out, image.GetWidth());
    put32(out, image.GetHeight());
    put16(out, 1);
    put16(out, image.GetBpp());
    put32(out, 0);  // no compression
    put32(out, uint32_t(imageBytes));
    put32(out, 3780);
    put32(out, 3780);
    put32(out, colours);
    put32(out, 0);
    for (uint32_t i = 0; i < colours; ++i) {
        // Missing entries are written black, keeping the table as long as the pixel offset above
        // says.
        CxRGB c = i < image.GetPalette().size() ? image.GetPalette()[i] : CxRGB{};
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    return CxStatus::Ok;
}

}  // namespace

namespace cxcodec {

CxStatus EncodeBmp(const CxImage& image, std::vector<uint8_t>& out) {
    uint64_t imageBytes = 0;
    if (CxStatus st = AppendBmpHead(image, out, imageBytes); st != CxStatus::Ok) return st;
    out.insert(out.end(), image.GetBits(), image.GetBits() + size_t(imageBytes));  // one pass, no zeroing first
    return CxStatus::Ok;
}

bool IsEncodedBmp(const CxImage& image, const uint8_t* data, size_t size) {
    std::vector<uint8_t> head;
    uint64_t imageBytes = 0;
    // Comparing the sizes first keeps both memcmp calls inside `data`. Only the head is rebuilt;
    // the rows are compared in place.
    if (AppendBmpHead(image, head, imageBytes) != CxStatus::Ok || size != head.size() + imageBytes) return false;
    return std::memcmp(data, head.data(), head.size()) == 0 &&
           std::memcmp(data + head.size(), image.GetBits(), size_t(imageBytes)) == 0;
}

}  // namespace cxcodec
