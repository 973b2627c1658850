// GIF89a encoder: global table, graphic control extension, one image, variable-length LZW.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "buffer_pool.h"
#include "bytes.h"
#include "codecs.h"
#include "palette.h"
#include "parallel.h"
#include "reduce.h"

namespace {

constexpr int kMinCodeSize = 8;
constexpr uint32_t kClear = 1u << kMinCodeSize, kEnd = kClear + 1;
constexpr uint64_t kBandedPixels = uint64_t(1) << 18;  // smaller pictures are one band

// LZW codes packed least significant bit first into a given buffer, without the sub-block
// framing, which is added when the bands are joined.
class BitRun {
public:
    // Room a band of `pixels` pixels can need: at most one code of 12 bits per pixel, a clear
    // code at least every 3838 codes, the last codes, and slack the joining relies on.
    static size_t MaxBytes(uint64_t pixels) { return size_t(pixels + pixels / 2 + pixels / 256 + 64); }
    explicit BitRun(uint8_t* buf) : m_buf(buf) {}
    void Put(uint32_t code, int bits) {
        m_acc |= uint64_t(code) << m_nbits;
        m_nbits += bits;
        if (m_nbits >= 32) {
            if (m_len >= m_backed) Back();
            uint8_t* d = m_buf + m_len;
            d[0] = uint8_t(m_acc);
            d[1] = uint8_t(m_acc >> 8);
            d[2] = uint8_t(m_acc >> 16);
            d[3] = uint8_t(m_acc >> 24);
            m_len += 4;
            m_acc >>= 32;
            m_nbits -= 32;
        }
    }
    void Finish() {
        m_bits = uint64_t(m_len) * 8 + uint64_t(m_nbits);
        for (; m_nbits > 0; m_nbits -= 8, m_acc >>= 8) m_buf[m_len++] = uint8_t(m_acc);
        m_nbits = 0;
    }
    const uint8_t* Data() const { return m_buf; }
    size_t Bytes() const { return m_len; }
    uint64_t Bits() const { return m_bits; }

private:
    // The room is backed with memory a piece at a time, ahead of the codes: one call instead of a
    // page fault per page.
    void Back() {
        constexpr size_t kPiece = 64 * 1024;
        cxpool::Prefault(m_buf + m_backed, kPiece);
        m_backed += kPiece;
    }
    uint8_t* m_buf;
    size_t m_len = 0, m_backed = 0;
    uint64_t m_acc = 0, m_bits = 0;
    int m_nbits = 0;
};

// String table of the compressor: (prefix code, next byte) -> code, open addressing over 8192
// slots of 32 bits each (key in the high 20 bits, code in the low 12), small enough to stay in the
// first-level cache; at most 3840 strings are held between two clears.
class LzwTable {
public:
    void Clear() { std::memset(m_slots, 0xFF, sizeof m_slots); }
    // The code of the string, or -1 and the empty slot where it would go.
    int Find(uint32_t key, uint32_t& slot) const {
        for (uint32_t h = Hash(key);; h = (h + 1) & kMask) {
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
    static constexpr uint32_t kSize = 1 << 13, kMask = kSize - 1, kEmpty = 0xFFFFFFFFu;
    static uint32_t Hash(uint32_t key) { return (key * 2654435761u) >> 19; }
    uint32_t m_slots[kSize];
};

// Compresses rows [top, top + rows) counted from the top. The picture may be cut into such bands
// and each compressed on its own: every band starts with an empty table (the stream's first with
// a clear code) and every band but the last ends with a clear code, which empties the decoder's
// table just where the next band's compressor starts from an empty one. The last ends with the
// end code.
void CompressRows(const CxImage& image, uint32_t top, uint32_t rows, LzwTable& table, BitRun& out) {
    const bool last = top + rows == image.GetHeight();
    table.Clear();
    int codeSize = kMinCodeSize + 1;
    uint32_t lastCode = kEnd;  // the highest code in use
    if (top == 0) out.Put(kClear, codeSize);
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    uint32_t cur = image.GetRow(height - 1 - top)[0];  // the string so far, as its code
    for (uint32_t row = top; row < top + rows; ++row) {
        const uint8_t* px = image.GetRow(height - 1 - row);  // stored bottom row first
        for (uint32_t x = row == top ? 1 : 0; x < width; ++x) {
            const uint8_t v = px[x];
            const uint32_t key = (cur << 8) | v;
            uint32_t slot;
            const int found = table.Find(key, slot);
            if (found >= 0) {
                cur = uint32_t(found);
                continue;
            }
            out.Put(cur, codeSize);
            ++lastCode;
            table.Add(slot, key, uint16_t(lastCode));
            if (lastCode >= (1u << codeSize)) ++codeSize;
            // The table may not pass 4095 codes: start a new one.
            if (lastCode == 4095) {
                out.Put(kClear, codeSize);
                table.Clear();
                codeSize = kMinCodeSize + 1;
                lastCode = kEnd;
            }
            cur = v;
        }
    }
    out.Put(cur, codeSize);
    out.Put(last ? kEnd : kClear, codeSize);
    out.Finish();
}

inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) p[i] = uint8_t(v);
}

// Moves the bands' bits together in `buf`, in order, each right after the one before, and returns
// the number of bits. A band lies at least 64 bytes above where it goes (each had the room of its
// worst case), so it is moved downward in place.
uint64_t JoinBands(uint8_t* buf, const std::vector<BitRun>& runs) {
    uint64_t at = 0;
    for (const BitRun& r : runs) {
        uint8_t* d = buf + at / 8;
        const uint8_t* s = r.Data();
        const size_t n = r.Bytes();
        const unsigned shift = unsigned(at & 7);
        if (d != s && n) {
            if (shift == 0) {
                std::memmove(d, s, n);
            } else {
                // Up by `shift` bits: the first byte keeps the previous band's low bits.
                const uint8_t first = uint8_t(d[0] & ((1u << shift) - 1));
                uint64_t carry = first;  // bits that move into the next word
                size_t i = 0;
                for (; i + 8 <= n; i += 8) {
                    const uint64_t v = LoadLE64(s + i);
                    StoreLE64(d + i, (v << shift) | carry);
                    carry = v >> (64 - shift);
                }
                for (; i < n; ++i) {
                    d[i] = uint8_t((s[i] << shift) | carry);
                    carry = s[i] >> (8 - shift);
                }
                d[n] = uint8_t(carry);
            }
        }
        at += r.Bits();
    }
    return at;
}

// The joined bits as data sub-blocks of at most 255 bytes, and the terminator.
void AppendBlocks(const uint8_t* data, size_t bytes, std::vector<uint8_t>& out) {
    constexpr size_t kBlock = 255;
    const size_t add = bytes + bytes / kBlock + 3;
    out.reserve(out.size() + add);
    cxpool::Prefault(out.data() + out.size(), add);
    for (size_t at = 0; at < bytes; at += kBlock) {
        const size_t n = std::min(kBlock, bytes - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data + at, data + at + n);
    }
    out.push_back(0);  // block terminator
}

// The file around the joined codes: header, global table, graphic control, image descriptor,
// the codes in sub-blocks, trailer.
void AppendFile(const CxImage& src, const uint8_t* codes, size_t codeBytes, std::vector<uint8_t>& out) {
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
    out.push_back(8);  // LZW minimum code size
    AppendBlocks(codes, codeBytes, out);
    out.push_back(0x3B);
}

}  // namespace

namespace cxcodec {

CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out) {
    return EncodeGif(image, out, cxparallel::ThreadsFor(uint64_t(image.GetWidth()) * image.GetHeight()));
}

CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out, unsigned threads) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    if (image.GetWidth() > 0xFFFF || image.GetHeight() > 0xFFFF) return CxStatus::BadSize;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    threads = std::clamp(threads, 1u, cxreduce::Diffusion::kMaxThreads);
    // GIF holds indices: a true-colour picture is reduced to the standard palette into a new 8-bit
    // picture (the source is read, never copied); 1 and 4 bits are widened to a byte an index.
    const CxImage* src = &image;
    CxImage reduced;
    std::optional<cxreduce::Diffusion> diffusion;
    if (image.GetBpp() != 8) {
        if (!reduced.Create(width, height, 8)) return reduced.GetLastStatus();
        if (image.GetBpp() == 24) {
            const cxpalette::Palette& standard = cxpalette::StandardPalette();
            reduced.SetPalette(std::vector<CxRGB>(standard.begin(), standard.end()));
        } else {
            reduced.SetPalette(image.GetPalette());
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x) reduced.GetRow(y)[x] = image.GetPixelIndex(x, y);
        }
        src = &reduced;
    }
    // The reduction and the compression share the threads: groups of rows to reduce, and bands
    // to compress, the bottom band first (the reduction works upward, so the bottom rows are
    // ready first). The bands depend on the picture alone, so that the file is the same on any
    // number of threads; sixteen keep four threads busy to the end at the cost of a few bytes.
    // Everything a thread needs is allocated here, so that the threads themselves cannot fail
    // (a Worker is on the thread's stack).
    const uint32_t bands = uint64_t(width) * height < kBandedPixels ? 1 : std::min(height, 16u);
    const uint32_t bandRows = (height + bands - 1) / bands, bandCount = (height + bandRows - 1) / bandRows;
    std::vector<BitRun> runs;
    std::vector<LzwTable> tables;
    cxpool::Buffer codes;  // every band's room for its worst case, pooled (fresh pages are dear to touch)
    try {
        if (image.GetBpp() == 24) diffusion.emplace(image, reduced);
        size_t room = 0;
        for (uint32_t b = 0; b < bandCount; ++b) room += BitRun::MaxBytes(uint64_t(width) * std::min(bandRows, height - b * bandRows));
        codes = cxpool::Acquire(room, false);  // only what the codes take is touched
        if (!codes) return CxStatus::OutOfMemory;
        runs.reserve(bandCount);
        size_t at = 0;
        for (uint32_t b = 0; b < bandCount; ++b) {
            runs.emplace_back(codes.get() + at);
            at += BitRun::MaxBytes(uint64_t(width) * std::min(bandRows, height - b * bandRows));
        }
        tables.resize(threads);
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    std::atomic<uint32_t> nextBand{0}, nextTable{0};
    cxparallel::Run(threads, [&] {
        const uint32_t me = nextTable.fetch_add(1) % threads;
        LzwTable& table = tables[me];
        cxreduce::Diffusion::Worker reducer;
        // A band whose rows are ready comes first, then a group of rows to reduce, else the wait
        // for the next band: compressing beside reducing keeps a processor's two hardware
        // threads busier than two reductions do.
        for (;;) {
            uint32_t taken = nextBand.load();
            if (taken >= bandCount) return;
            const uint32_t b = bandCount - 1 - taken, top = b * bandRows, rows = std::min(bandRows, height - top);
            if (!diffusion || diffusion->RowsDone(height - top)) {
                if (nextBand.compare_exchange_strong(taken, taken + 1)) CompressRows(*src, top, rows, table, runs[b]);
                continue;
            }
            if (diffusion->WorkOne(reducer)) continue;
            diffusion->WaitForRows(height - top);
        }
    });

    const uint64_t bits = JoinBands(codes.get(), runs);
    try {
        AppendFile(*src, codes.get(), size_t((bits + 7) / 8), out);
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    return CxStatus::Ok;
}

}  // namespace cxcodec
