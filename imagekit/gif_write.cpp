// GIF89a encoder: global table, graphic control extension, one image, variable-length LZW.
#include <cstring>

#include "bytes.h"
#include "codecs.h"
#include "palette.h"
#include "reduce.h"

namespace {

// Packs LZW codes, least significant bit first, into data sub-blocks of at most 254 bytes.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void Put(uint32_t code, int bits) {
        m_acc |= uint64_t(code) << m_nbits;
        m_nbits += bits;
        while (m_nbits >= 8) {
            Byte(uint8_t(m_acc));
            m_acc >>= 8;
            m_nbits -= 8;
        }
    }
    void Finish() {
        if (m_nbits > 0) Byte(uint8_t(m_acc));
        m_acc = 0;
        m_nbits = 0;
        FlushBlock();
        m_out.push_back(0);  // block terminator
    }

private:
    static constexpr size_t kMaxBlock = 254;
    void Byte(uint8_t b) {
        m_block[m_len++] = b;
        if (m_len == kMaxBlock) FlushBlock();
    }
    void FlushBlock() {
        if (!m_len) return;
        m_out.push_back(uint8_t(m_len));
        m_out.insert(m_out.end(), m_block, m_block + m_len);
        m_len = 0;
    }
    std::vector<uint8_t>& m_out;
    uint64_t m_acc = 0;
    int m_nbits = 0;
    uint8_t m_block[kMaxBlock];
    size_t m_len = 0;
};

// String table of the compressor: (prefix code, next byte) -> code, open addressing over 8192
// slots of 32 bits each (key in the high 20 bits, code in the low 12), small enough to stay in the
// first-level cache; at most 3840 strings are held between two clears.
class LzwTable {
public:
    void Clear() { std::memset(m_slots, 0xFF, sizeof m_slots); }
    int Find(uint32_t key) const {
        for (uint32_t h = Hash(key);; h = (h + 1) & kMask) {
            const uint32_t s = m_slots[h];
            if ((s >> 12) == key) return int(s & 0xFFF);
            if (s == kEmpty) return -1;
        }
    }
    void Add(uint32_t key, uint16_t code) {
        uint32_t h = Hash(key);
        while (m_slots[h] != kEmpty) h = (h + 1) & kMask;
        m_slots[h] = (key << 12) | code;
    }

private:
    // An empty slot reads as key 0xFFFFF, which never occurs: prefix 4095 is never extended
    // (the table is cleared as soon as code 4095 is made).
    static constexpr uint32_t kSize = 1 << 13, kMask = kSize - 1, kEmpty = 0xFFFFFFFFu;
    static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> 19; }
    uint32_t m_slots[kSize];
};

void Compress(const CxImage& image, std::vector<uint8_t>& out) {
    constexpr int kMinCodeSize = 8;
    constexpr uint32_t kClear = 1u << kMinCodeSize, kEnd = kClear + 1;
    CodeWriter w(out);
    auto table = std::make_unique<LzwTable>();
    table->Clear();
    int codeSize = kMinCodeSize + 1;
    uint32_t lastCode = kEnd;  // the highest code in use
    w.Put(kClear, codeSize);
    int32_t cur = -1;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* px = image.GetRow(height - 1 - row);  // top row first
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = px[x];
            if (cur < 0) {
                cur = v;
                continue;
            }
            const uint32_t key = (uint32_t(cur) << 8) | v;
            const int found = table->Find(key);
            if (found >= 0) {
                cur = found;
                continue;
            }
            w.Put(uint32_t(cur), codeSize);
            ++lastCode;
            table->Add(key, uint16_t(lastCode));
            if (lastCode >= (1u << codeSize)) ++codeSize;
            // The table may not pass 4095 codes: start a new one.
            if (lastCode == 4095) {
                w.Put(kClear, codeSize);
                table->Clear();
                codeSize = kMinCodeSize + 1;
                lastCode = kEnd;
            }
            cur = v;
        }
    }
    if (cur >= 0) w.Put(uint32_t(cur), codeSize);
    w.Put(kEnd, codeSize);
    w.Finish();
}

}  // namespace

namespace cxcodec {

CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    if (image.GetWidth() > 0xFFFF || image.GetHeight() > 0xFFFF) return CxStatus::BadSize;
    // GIF holds indices: a true-colour picture is reduced to the standard palette into a new 8-bit
    // picture (the source is read, never copied); 1 and 4 bits are widened to a byte an index.
    const CxImage* src = &image;
    CxImage reduced;
    if (image.GetBpp() != 8) {
        if (!reduced.Create(image.GetWidth(), image.GetHeight(), 8)) return reduced.GetLastStatus();
        if (image.GetBpp() == 24) {
            const cxpalette::Palette& standard = cxpalette::StandardPalette();
            reduced.SetPalette(std::vector<CxRGB>(standard.begin(), standard.end()));
            cxreduce::Reduce(image, reduced, true);
        } else {
            reduced.SetPalette(image.GetPalette());
            for (uint32_t y = 0; y < image.GetHeight(); ++y)
                for (uint32_t x = 0; x < image.GetWidth(); ++x) reduced.GetRow(y)[x] = image.GetPixelIndex(x, y);
        }
        src = &reduced;
    }
    using cxbytes::put16;
    const uint16_t w = uint16_t(src->GetWidth()), h = uint16_t(src->GetHeight());
    out.reserve(out.size() + 800 + size_t(w) * h / 2);
    const char sig[] = "GIF89a";
    out.insert(out.end(), sig, sig + 6);
    put16(out, w);  // logical screen
    put16(out, h);
    out.push_back(0xE7);  // global table of 256 entries, colour resolution 8 bits
    out.push_back(0);     // background index
    out.push_back(0);     // aspect
    const std::vector<CxRGB>& pal = src->GetPalette();
    for (size_t i = 0; i < 256; ++i) {
        CxRGB c = i < pal.size() ? pal[i] : CxRGB{};
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    const uint8_t gce[] = {0x21, 0xF9, 4, 0, 0, 0, 0xFF, 0};  // no transparency flag, index byte 0xFF
    out.insert(out.end(), gce, gce + sizeof gce);
    out.push_back(0x2C);  // image descriptor
    put16(out, 0);
    put16(out, 0);
    put16(out, w);
    put16(out, h);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(8);  // LZW minimum code size
    Compress(*src, out);
    out.push_back(0x3B);
    return CxStatus::Ok;
}

}  // namespace cxcodec
