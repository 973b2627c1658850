// GIF decoder: the first image of a GIF87a/89a file, into an 8-bit picture with its palette.
#include <cstring>

#include "bytes.h"
#include "codecs.h"

using cxbytes::le16;

namespace {

struct Reader {
    const uint8_t* d;
    size_t n, pos = 0;
    bool Need(size_t k) const { return pos <= n && n - pos >= k; }
};

// Reads the palette of `count` entries at the reader's position.
bool ReadTable(Reader& r, size_t count, std::vector<CxRGB>& pal) {
    if (!r.Need(count * 3)) return false;
    pal.assign(256, CxRGB{});
    for (size_t i = 0; i < count; ++i) pal[i] = {r.d[r.pos + i * 3], r.d[r.pos + i * 3 + 1], r.d[r.pos + i * 3 + 2]};
    r.pos += count * 3;
    return true;
}

bool SkipSubBlocks(Reader& r) {
    while (r.Need(1)) {
        uint8_t len = r.d[r.pos++];
        if (!len) return true;
        if (!r.Need(len)) return false;
        r.pos += len;
    }
    return false;
}

}  // namespace

namespace cxcodec {

CxStatus DecodeGif(const uint8_t* d, size_t n, CxImage& out) {
    if (n < 6 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) return CxStatus::BadSignature;
    Reader r{d, n, 6};
    if (!r.Need(7)) return CxStatus::Truncated;
    const uint8_t flags = d[10];
    r.pos = 13;
    std::vector<CxRGB> global;
    if ((flags & 0x80) && !ReadTable(r, size_t(2) << (flags & 7), global)) return CxStatus::Truncated;
    for (;;) {
        if (!r.Need(1)) return CxStatus::Truncated;
        uint8_t tag = d[r.pos++];
        if (tag == 0x3B) return CxStatus::CorruptData;  // trailer before any image
        if (tag == 0x21) {
            if (!r.Need(1)) return CxStatus::Truncated;
            r.pos++;
            if (!SkipSubBlocks(r)) return CxStatus::Truncated;
            continue;
        }
        if (tag != 0x2C) return CxStatus::CorruptData;
        break;
    }
    if (!r.Need(9)) return CxStatus::Truncated;
    const uint32_t left = le16(d + r.pos), top = le16(d + r.pos + 2);
    const uint32_t iw = le16(d + r.pos + 4), ih = le16(d + r.pos + 6);
    const uint8_t iflags = d[r.pos + 8];
    r.pos += 9;
    std::vector<CxRGB> pal = global;
    if ((iflags & 0x80) && !ReadTable(r, size_t(2) << (iflags & 7), pal)) return CxStatus::Truncated;
    if (pal.empty()) {
        pal = CxImage::GreyRamp(8);
    }
    const uint32_t sw = std::max<uint32_t>(le16(d + 6), left + iw), sh = std::max<uint32_t>(le16(d + 8), top + ih);
    if (iw == 0 || ih == 0) return CxStatus::BadSize;
    if (CxStatus st = CxImage::CheckSize(sw, sh, 8); st != CxStatus::Ok) return st;
    if (!r.Need(1)) return CxStatus::Truncated;
    const int minSize = d[r.pos++];
    if (minSize < 2 || minSize > 11) return CxStatus::CorruptData;

    // Gather the compressed stream.
    std::vector<uint8_t> data;
    for (;;) {
        if (!r.Need(1)) return CxStatus::Truncated;
        uint8_t len = d[r.pos++];
        if (!len) break;
        if (!r.Need(len)) return CxStatus::Truncated;
        data.insert(data.end(), d + r.pos, d + r.pos + len);
        r.pos += len;
    }

    // The most pixels this stream can hold: each code adds at most one byte more than the one
    // before it. A picture larger than that cannot be complete, and is refused before any memory
    // is taken for it (a tiny file must not claim a gigabyte).
    const uint64_t codes = uint64_t(data.size()) * 8 / uint64_t(minSize + 1) + 1;
    const uint64_t streamPixels = codes * (codes + 1) / 2 + codes;
    if (uint64_t(iw) * ih > streamPixels) return CxStatus::Truncated;
    // The logical screen (widened by the image's offsets) is the picture; the part the image does
    // not cover holds nothing. A screen far larger than anything the file could draw is refused too:
    // a 29-byte file must not make us clear a gigabyte.
    constexpr uint64_t kAlwaysAllowedScreen = uint64_t(1) << 22;
    if (uint64_t(sw) * sh > std::max(kAlwaysAllowedScreen, 16 * streamPixels)) return CxStatus::BadHeader;

    // LZW decode into the image's pixel order (top row first).
    std::vector<uint8_t> pixels(size_t(iw) * ih, 0);
    const uint32_t clear = 1u << minSize, end = clear + 1;
    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), stack(4097);
    for (uint32_t i = 0; i < clear; ++i) suffix[i] = uint8_t(i);
    int codeSize = minSize + 1;
    uint32_t next = end + 1;
    int32_t old = -1;
    uint8_t firstByte = 0;
    size_t outPos = 0;
    uint64_t acc = 0;
    int bits = 0;
    size_t in = 0;
    while (outPos < pixels.size()) {
        while (bits < codeSize && in < data.size()) {
            acc |= uint64_t(data[in++]) << bits;
            bits += 8;
        }
        if (bits < codeSize) break;  // data ran out: keep what was decoded
        uint32_t code = uint32_t(acc & ((1u << codeSize) - 1));
        acc >>= codeSize;
        bits -= codeSize;
        if (code == clear) {
            codeSize = minSize + 1;
            next = end + 1;
            old = -1;
            continue;
        }
        if (code == end) break;
        if (old < 0) {
            if (code >= clear) return CxStatus::CorruptData;
            pixels[outPos++] = uint8_t(code);
            old = int32_t(code);
            firstByte = uint8_t(code);
            continue;
        }
        size_t sp = 0;
        uint32_t c = code;
        if (code >= next) {
            if (code > next) return CxStatus::CorruptData;
            stack[sp++] = firstByte;
            c = uint32_t(old);
        }
        while (c >= clear) {
            if (sp >= 4096) return CxStatus::CorruptData;
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = uint8_t(c);
        firstByte = uint8_t(c);
        while (sp > 0 && outPos < pixels.size()) pixels[outPos++] = stack[--sp];
        if (next < 4096) {
            prefix[next] = uint16_t(old);
            suffix[next] = firstByte;
            ++next;
            if (next == (1u << codeSize) && codeSize < 12) ++codeSize;
        }
        old = int32_t(code);
    }

    CxImage img;
    if (!img.Create(sw, sh, 8)) return img.GetLastStatus();
    img.SetPalette(pal);
    // Interlaced images store rows in four passes.
    std::vector<uint32_t> rowOrder(ih);
    if (iflags & 0x40) {
        uint32_t k = 0;
        const uint32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (uint32_t y = starts[p]; y < ih; y += steps[p]) rowOrder[k++] = y;
    } else {
        for (uint32_t y = 0; y < ih; ++y) rowOrder[y] = y;
    }
    for (uint32_t i = 0; i < ih; ++i) {
        const uint32_t y = top + rowOrder[i];
        std::memcpy(img.GetRow(sh - 1 - y) + left, pixels.data() + size_t(i) * iw, iw);
    }
    out = std::move(img);
    return CxStatus::Ok;
}

}  // namespace cxcodec
