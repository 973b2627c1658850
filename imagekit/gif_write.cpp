// GIF89a encoder: global table, graphic control extension, one image, variable-length LZW.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <map>
#include <utility>

#include "buffer_pool.h"
#include "bytes.h"
#include "codecs.h"
#include "palette.h"
#include "parallel.h"
#include "reduce.h"

namespace {

constexpr int kMinCodeSize = 8;
constexpr uint32_t kClear = 1u << kMinCodeSize, kEnd = kClear + 1;
constexpr size_t kBlock = 254;  // data sub-blocks hold at most 254 bytes

// LZW codes packed least significant bit first into a given buffer, without the sub-block
// framing, which is added when the file is put together.
class BitRun {
public:
    // Room the codes of `pixels` pixels can need: at most one code of 12 bits per pixel, a clear
    // code at least every 3838 codes, the last codes, and the flush's slack.
    static size_t MaxBytes(uint64_t pixels) { return size_t(pixels + pixels / 2 + pixels / 256 + 64); }
    BitRun(uint8_t* buf, size_t capacity) : m_buf(buf), m_capacity(capacity) {}
    void Put(uint32_t code, int bits) {
        m_acc |= uint64_t(code) << m_nbits;
        m_nbits += bits;
        if (m_len >= m_backed) [[unlikely]]
            Back();
        // The low 32 bits are stored whether or not they are complete, and the length moves on
        // only when they are: no jump that follows the codes' widths (a photograph's codes
        // complete a word at no foreseeable rhythm).
        const uint32_t word = uint32_t(m_acc);
        std::memcpy(m_buf + m_len, &word, 4);  // least significant byte first on this processor
        const int full = m_nbits >> 5;
        m_len += size_t(full) * 4;
        m_acc >>= full * 32;
        m_nbits -= full * 32;
    }
    void Finish() {
        for (; m_nbits > 0; m_nbits -= 8, m_acc >>= 8) m_buf[m_len++] = uint8_t(m_acc);
        m_nbits = 0;
    }
    const uint8_t* Data() const { return m_buf; }
    size_t Bytes() const { return m_len; }

private:
    // The room is backed with memory a piece at a time, ahead of the codes: one call instead of a
    // page fault per page.
    void Back() {
        constexpr size_t kPiece = 64 * 1024;
        const size_t piece = std::min(kPiece, m_capacity - std::min(m_capacity, m_backed));
        if (piece) cxpool::Prefault(m_buf + m_backed, piece);
        m_backed += kPiece;
    }
    uint8_t* m_buf;
    const size_t m_capacity;  // MaxBytes: the codes and the four bytes stored past them fit
    size_t m_len = 0, m_backed = 0;
    uint64_t m_acc = 0;
    int m_nbits = 0;
};

// String table of the compressor: (prefix code, next byte) -> code, open addressing over 16384
// slots of 32 bits each (key in the high 20 bits, code in the low 12); at most 3840 strings are
// held between two clears. A quarter full at most, a lookup rarely probes a second slot, which
// costs the compressor less than the table's outgrowing the first-level cache (8 % faster on a
// photograph than with 8192 slots).
class LzwTable {
public:
    void Clear() { std::memset(m_slots, 0xFF, sizeof m_slots); }
    // The code of the string `prefix` + `byte`, or -1 and the empty slot where it would go.
    int Find(uint32_t prefix, uint32_t byte, uint32_t& slot) const {
        const uint32_t key = (prefix << 8) | byte;
        for (uint32_t h = Hash(prefix, byte);; h = (h + 1) & kMask) {
            const uint32_t s = m_slots[h];
            if ((s >> 12) == key) return int(s & 0xFFF);
            if (s == kEmpty) {
                slot = h;
                return -1;
            }
        }
    }
    void Add(uint32_t slot, uint32_t key, uint16_t code) { m_slots[slot] = (key << 12) | code; }

private:
    // An empty slot reads as key 0xFFFFF, which never occurs: prefix 4095 is never extended
    // (the table is cleared as soon as code 4095 is made).
    static constexpr uint32_t kSize = 1 << 14, kMask = kSize - 1, kEmpty = 0xFFFFFFFFu;
    // The prefix times three and the byte's own random spread, both below kSize: from one
    // lookup's code to the next lookup's slot takes two instructions (the spread is known ahead).
    static uint32_t Hash(uint32_t prefix, uint32_t byte) { return prefix * 3 ^ kSpread[byte]; }
    static_assert(4095 * 3 < kSize);
    static constexpr std::array<uint16_t, 256> kSpread = [] {
        std::array<uint16_t, 256> t{};
        uint32_t x = 2463534242u;  // xorshift32
        for (uint16_t& v : t) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = uint16_t(x & kMask);
        }
        return t;
    }();
    uint32_t m_slots[kSize];
};

// Compresses the whole picture, top row first, as one stream: a clear code first, a clear code
// whenever the table has taken code 4095, the end code last.
void Compress(const CxImage& image, LzwTable& table, BitRun& out) {
    table.Clear();
    int codeSize = kMinCodeSize + 1;
    uint32_t lastCode = kEnd;  // the highest code in use
    out.Put(kClear, codeSize);
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    uint32_t cur = image.GetRow(height - 1)[0];  // the string so far, as its code
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* px = image.GetRow(height - 1 - row);  // stored bottom row first
        for (uint32_t x = row == 0 ? 1 : 0; x < width; ++x) {
            const uint8_t v = px[x];
            uint32_t slot;
            const int found = table.Find(cur, v, slot);
            if (found >= 0) {
                cur = uint32_t(found);
                continue;
            }
            out.Put(cur, codeSize);
            ++lastCode;
            table.Add(slot, (cur << 8) | v, uint16_t(lastCode));
            if (lastCode >= (1u << codeSize)) ++codeSize;
            if (lastCode == 4095) {  // the table may not pass 4095 codes: start a new one
                out.Put(kClear, codeSize);
                table.Clear();
                codeSize = kMinCodeSize + 1;
                lastCode = kEnd;
            }
            cur = v;
        }
    }
    out.Put(cur, codeSize);
    // A decoder adds a string for that last code too (unless it follows a clear code) and widens
    // its codes when the table reaches 512, 1024 or 2048: the end code is read at that width.
    if (lastCode != kEnd && lastCode + 1 == (1u << codeSize)) ++codeSize;
    out.Put(kEnd, codeSize);
    out.Finish();
}

// The codes as data sub-blocks of at most 254 bytes, and the terminator.
void AppendBlocks(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
    const size_t add = bytes + bytes / kBlock + 3;
    const size_t at = out.size();
    out.resize(at + add);
    cxpool::Prefault(out.data() + at, add);
    uint8_t* d = out.data() + at;
    for (size_t i = 0; i < bytes; i += kBlock) {
        const size_t n = std::min(kBlock, bytes - i);
        *d++ = uint8_t(n);
        std::memcpy(d, data + i, n);
        d += n;
    }
    *d++ = 0;  // block terminator
    out.resize(size_t(d - out.data()));
}

// The file up to the image data: header, global table, graphic control, image descriptor and
// the LZW minimum code size.
void AppendHead(const CxImage& src, std::vector<uint8_t>& out) {
    using cxbytes::put16;
    const uint32_t width = src.GetWidth(), height = src.GetHeight();
    out.reserve(out.size() + 800);
    const char sig[] = "GIF89a";
    out.insert(out.end(), sig, sig + 6);
    put16(out, width);  // logical screen
    put16(out, height);
    out.push_back(0xE7);  // global table of 256 entries, colour resolution 8 bits
    out.push_back(0);     // background index
    out.push_back(0);     // aspect
    const std::vector<CxRGB>& pal = src.GetPalette();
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
    put16(out, width);
    put16(out, height);
    out.push_back(0);  // no local table, not interlaced
    out.push_back(kMinCodeSize);
}

// The picture GIF stores: a true-colour one reduced to the standard palette (on `threads`
// threads), 1 and 4 bits widened to a byte an index, 8 bits as it is (`indexed` then points at
// the image itself).
CxStatus Indexed(const CxImage& image, unsigned threads, bool reference, CxImage& own, const CxImage*& indexed) {
    indexed = &image;
    if (image.GetBpp() == 8) return CxStatus::Ok;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    if (!own.Create(width, height, 8)) return own.GetLastStatus();
    if (image.GetBpp() == 24) {
        const cxpalette::Palette& standard = cxpalette::StandardPalette();
        own.SetPalette(std::vector<CxRGB>(standard.begin(), standard.end()));
        if (reference)
            cxreduce::ReduceReference(image, own, true);
        else if (!cxreduce::Reduce(image, own, true, threads))
            return CxStatus::OutOfMemory;
    } else {
        own.SetPalette(image.GetPalette());
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) own.GetRow(y)[x] = image.GetPixelIndex(x, y);
    }
    indexed = &own;
    return CxStatus::Ok;
}

CxStatus CheckSize(const CxImage& image) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    if (image.GetWidth() > 0xFFFF || image.GetHeight() > 0xFFFF) return CxStatus::BadSize;
    return CxStatus::Ok;
}

}  // namespace

namespace cxcodec {

CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out) {
    return EncodeGif(image, out, cxparallel::ThreadsFor(uint64_t(image.GetWidth()) * image.GetHeight()));
}

// The reduction may share out its rows over threads; the compression is one stream on the
// caller's thread (its table at each code depends on every code before), after the reduction:
// the reduction visits the picture from the bottom row up and the stream starts at the top row.
CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out, unsigned threads) {
    if (CxStatus st = CheckSize(image); st != CxStatus::Ok) return st;
    CxImage own;
    const CxImage* src = nullptr;
    if (CxStatus st = Indexed(image, std::clamp(threads, 1u, cxreduce::Diffusion::kMaxThreads), false, own, src);
        st != CxStatus::Ok)
        return st;
    const uint64_t pixels = uint64_t(src->GetWidth()) * src->GetHeight();
    cxpool::Buffer codes = cxpool::Acquire(BitRun::MaxBytes(pixels), false);  // only what the codes take is touched
    if (!codes) return CxStatus::OutOfMemory;
    try {
        auto table = std::make_unique<LzwTable>();
        BitRun run(codes.get(), BitRun::MaxBytes(pixels));
        Compress(*src, *table, run);
        AppendHead(*src, out);
        AppendBlocks(run.Data(), run.Bytes(), out);
        out.push_back(0x3B);
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    return CxStatus::Ok;
}

// The plain writer the fast one is checked against: the plain reduction, a string table looked up
// by (prefix, byte) in a map, codes written a bit at a time, a sub-block closed every 254 bytes.
CxStatus EncodeGifReference(const CxImage& image, std::vector<uint8_t>& out) {
    if (CxStatus st = CheckSize(image); st != CxStatus::Ok) return st;
    CxImage own;
    const CxImage* src = nullptr;
    if (CxStatus st = Indexed(image, 1, true, own, src); st != CxStatus::Ok) return st;
    AppendHead(*src, out);
    std::vector<uint8_t> block;
    uint32_t acc = 0;
    int nbits = 0;
    auto flushBlock = [&] {
        out.push_back(uint8_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    };
    auto put = [&](uint32_t code, int bits) {
        for (int i = 0; i < bits; ++i) {
            acc |= ((code >> i) & 1u) << nbits;
            if (++nbits == 8) {
                block.push_back(uint8_t(acc));
                if (block.size() == kBlock) flushBlock();
                acc = 0;
                nbits = 0;
            }
        }
    };
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    int codeSize = kMinCodeSize + 1;
    uint32_t next = kEnd + 1;  // the next code to give out
    put(kClear, codeSize);
    const uint32_t width = src->GetWidth(), height = src->GetHeight();
    bool first = true;
    uint32_t cur = 0;
    for (uint32_t y = height; y-- > 0;) {  // top row first
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = src->GetRow(y)[x];
            if (first) {
                cur = v;
                first = false;
                continue;
            }
            auto it = table.find({cur, v});
            if (it != table.end()) {
                cur = it->second;
                continue;
            }
            put(cur, codeSize);
            table[{cur, v}] = next;
            if (next == (1u << codeSize)) ++codeSize;
            if (next == 4095) {
                put(kClear, codeSize);
                table.clear();
                codeSize = kMinCodeSize + 1;
                next = kEnd + 1;
            } else {
                ++next;
            }
            cur = v;
        }
    }
    put(cur, codeSize);
    // The decoder's table grows by the last code as well (not right after a clear code): the end
    // code goes at the width that table size implies.
    if (next != kEnd + 1 && next == (1u << codeSize)) ++codeSize;
    put(kEnd, codeSize);
    if (nbits) block.push_back(uint8_t(acc));
    if (!block.empty()) flushBlock();
    out.push_back(0);  // block terminator
    out.push_back(0x3B);
    return CxStatus::Ok;
}

}  // namespace cxcodec
