// PNG encoder: 8-bit RGB (or the palette picture's own depth), not interlaced, bKGD white for RGB,
// pHYs 3780/m. Rows are filtered as libpng does by default (for RGB each row takes the filter whose
// output has the smallest sum of magnitudes; palette rows are not filtered). The zlib stream comes
// from libdeflate, which matches zlib's ratio in a fraction of its time on pictures with repeats
// (screens, drawings); on noisy pictures (photographs) zlib's run-length strategy is both smaller
// than any string matching and faster. A sample of the rows decides which. The chunks are simple
// enough to write here; libpng reads and checks the result in the tests.
#include <emmintrin.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "buffer_pool.h"
#include "codecs.h"
#include "png_filter.h"

namespace {

constexpr int kLevel = 6;  // libdeflate's; zlib's default level, for a like ratio  // as zlib's default; see bench/run.py for the measurements behind it

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Appends one chunk: length, type, data, CRC of type and data.
void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    Put32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    out.insert(out.end(), head, head + 8);
    if (size) out.insert(out.end(), data, data + size);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size) crc = libdeflate_crc32(crc, data, size);  // a null buffer would restart the sum
    uint8_t tail[4];
    Put32(tail, crc);
    out.insert(out.end(), tail, tail + 4);
}

inline uint8_t Magnitude(uint8_t v) { return std::min<uint8_t>(v, uint8_t(-v)); }

inline uint8_t Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The five filters of one byte: none, sub, up, average, Paeth.
inline void FiveFilters(int x, int a, int b, int c, uint8_t f[5]) {
    f[0] = uint8_t(x);
    f[1] = uint8_t(x - a);
    f[2] = uint8_t(x - b);
    f[3] = uint8_t(x - ((a + b) >> 1));
    f[4] = uint8_t(x - Paeth(a, b, c));
}

// The filter with the smallest sum of magnitudes, the lower type on ties.
inline int BestFilter(const uint64_t sum[5]) {
    int best = 0;
    for (int t = 1; t < 5; ++t)
        if (sum[t] < sum[best]) best = t;
    return best;
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// The Paeth predictor of eight pixels' bytes in 16-bit lanes.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i pa = Abs16(_mm_sub_epi16(b, c)), pb = Abs16(_mm_sub_epi16(a, c));
    const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    return Select(notA, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}
inline __m128i MagnitudeSum(__m128i f) {
    const __m128i m = _mm_min_epu8(f, _mm_sub_epi8(_mm_setzero_si128(), f));
    return _mm_sad_epu8(m, _mm_setzero_si128());
}

}  // namespace

namespace cxpng {

// Filters an RGB row (raw `cur`, raw `prev` above it, zeros above the first row; both readable
// from index -3, where they hold zeros) into `dst`: the filter type byte and the filtered bytes.
// All five filters are computed in one pass; the one with the smallest sum of magnitudes wins, the
// lower type on ties, as in libpng.
void FilterRgbRow(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* const cand[5], uint8_t* dst) {
    __m128i acc[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    size_t i = 0;
    const uint8_t* const curLeft = cur - 3;  // the left neighbours, zeros before the first pixel
    const uint8_t* const prevLeft = prev - 3;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(curLeft + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prevLeft + i));
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));  // floor
        const __m128i pred = _mm_packus_epi16(
            Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)),
            Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
        const __m128i f[5] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, avg), _mm_sub_epi8(x, pred)};
        for (int t = 0; t < 5; ++t) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cand[t] + i), f[t]);
            acc[t] = _mm_add_epi64(acc[t], MagnitudeSum(f[t]));
        }
    }
    uint64_t sum[5];
    for (int t = 0; t < 5; ++t) sum[t] = uint64_t(_mm_cvtsi128_si64(acc[t])) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc[t], acc[t])));
    for (; i < n; ++i) {
        uint8_t f[5];
        FiveFilters(cur[i], curLeft[i], prev[i], prevLeft[i], f);
        for (int t = 0; t < 5; ++t) {
            cand[t][i] = f[t];
            sum[t] += Magnitude(f[t]);
        }
    }
    const int best = BestFilter(sum);
    dst[0] = uint8_t(best);
    std::memcpy(dst + 1, cand[best], n);
}

// The plain filter of one row, kept as the reference for the vector one.
void FilterRgbRowReference(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* dst) {
    std::vector<uint8_t> cand[5];
    uint64_t sum[5] = {0, 0, 0, 0, 0};
    for (auto& c : cand) c.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t f[5];
        FiveFilters(cur[i], i >= 3 ? cur[i - 3] : 0, prev[i], i >= 3 ? prev[i - 3] : 0, f);
        for (int t = 0; t < 5; ++t) {
            cand[t][i] = f[t];
            sum[t] += Magnitude(f[t]);
        }
    }
    const int best = BestFilter(sum);
    dst[0] = uint8_t(best);
    std::memcpy(dst + 1, cand[best].data(), n);
}

}  // namespace cxpng

namespace {

// Bytes that a Huffman-only code needs at least for `data` (its order-0 entropy).
double EntropyBytes(const uint8_t* data, size_t size) {
    uint32_t hist[256] = {};
    for (size_t i = 0; i < size; ++i) ++hist[data[i]];
    double bits = 0;
    for (uint32_t h : hist)
        if (h) bits -= double(h) * std::log2(double(h) / double(size));
    return bits / 8;
}

// zlib's run-length strategy over all of `data`: 0 when it does not fit `cap` bytes.
size_t ZlibRle(const uint8_t* data, size_t size, uint8_t* out, size_t cap) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return 0;
    z.next_in = const_cast<uint8_t*>(data);
    z.next_out = out;
    z.avail_out = uInt(std::min<size_t>(cap, UINT32_MAX));
    size_t done = 0;
    int st = Z_OK;
    while (st == Z_OK) {  // feeds at most 1 GB a call (avail_in is 32 bits)
        const size_t left = size - size_t(z.total_in);
        z.avail_in = uInt(std::min<size_t>(left, size_t(1) << 30));
        st = deflate(&z, z.avail_in == left ? Z_FINISH : Z_NO_FLUSH);
        if (st == Z_OK && z.avail_out == 0) break;
    }
    if (st == Z_STREAM_END) done = size_t(z.total_out);
    deflateEnd(&z);
    return done;
}

// The zlib stream of the filtered rows into `packed` (at least `cap` bytes), 0 on failure.
size_t Compress(const uint8_t* data, size_t size, size_t rowSize, uint8_t* packed, size_t cap) {
    libdeflate_compressor* z = libdeflate_alloc_compressor(kLevel);
    if (!z) return 0;
    // A sample of whole rows (about 256 KB from the middle, where a picture is most itself)
    // compressed both ways in miniature: string matching when it beats a Huffman-only code.
    const size_t sampleRows = std::max<size_t>(1, (256 * 1024) / rowSize);
    const size_t rows = size / rowSize;
    bool matching = true;
    if (rows > sampleRows * 2) {
        const uint8_t* sample = data + ((rows - sampleRows) / 2) * rowSize;
        const size_t sampleSize = sampleRows * rowSize;
        std::vector<uint8_t> scratch(libdeflate_zlib_compress_bound(z, sampleSize));
        const size_t ld = libdeflate_zlib_compress(z, sample, sampleSize, scratch.data(), scratch.size());
        matching = ld && double(ld) < EntropyBytes(sample, sampleSize);
    }
    const size_t n = matching ? libdeflate_zlib_compress(z, data, size, packed, cap) : ZlibRle(data, size, packed, cap);
    libdeflate_free_compressor(z);
    return n;
}

}  // namespace

namespace cxcodec {

CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const bool rgb = image.GetBpp() == 24;
    const size_t rowBytes = rgb ? size_t(w) * 3 : (size_t(w) * image.GetBpp() + 7) / 8;
    const size_t filteredSize = (rowBytes + 1) * h;

    // The filtered rows, top row first.
    cxpool::Buffer filtered = cxpool::Acquire(filteredSize);
    if (!filtered) return CxStatus::OutOfMemory;
    if (rgb) {
        // Two raw rows with 16 zero bytes before each (the left neighbours of the first pixel), and
        // the five candidate rows.
        const size_t pitch = rowBytes + 16;
        std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[pitch * 7]);
        if (!work) return CxStatus::OutOfMemory;
        std::memset(work.get(), 0, pitch * 2);
        uint8_t* prev = work.get() + 16;
        uint8_t* cur = prev + pitch;
        uint8_t* const cand[5] = {cur + pitch, cur + 2 * pitch, cur + 3 * pitch, cur + 4 * pitch, cur + 5 * pitch};
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.GetRow(h - 1 - y);  // stored bottom-up as blue, green, red
            for (size_t i = 0; i < rowBytes; i += 3) {
                cur[i] = src[i + 2];
                cur[i + 1] = src[i + 1];
                cur[i + 2] = src[i];
            }
            cxpng::FilterRgbRow(cur, prev, rowBytes, cand, filtered.get() + y * (rowBytes + 1));
            std::swap(prev, cur);
        }
    } else {
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* d = filtered.get() + y * (rowBytes + 1);
            d[0] = 0;
            std::memcpy(d + 1, image.GetRow(h - 1 - y), rowBytes);
        }
    }

    const size_t bound = std::max<size_t>(libdeflate_zlib_compress_bound(nullptr, filteredSize), compressBound(uLong(filteredSize))) + 1024;
    cxpool::Buffer packed = bound < (size_t(1) << 31) ? cxpool::Acquire(bound) : cxpool::Buffer();
    const size_t packedSize = packed ? Compress(filtered.get(), filteredSize, rowBytes + 1, packed.get(), bound) : 0;
    filtered.reset();
    if (!packedSize) return packed ? CxStatus::EncoderFailed : CxStatus::OutOfMemory;

    try {
        out.reserve(out.size() + packedSize + 1024);
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), kSignature, kSignature + 8);
        uint8_t ihdr[13];
        Put32(ihdr, w);
        Put32(ihdr + 4, h);
        ihdr[8] = rgb ? 8 : uint8_t(image.GetBpp());
        ihdr[9] = rgb ? 2 : 3;  // truecolour or palette
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        Chunk(out, "IHDR", ihdr, sizeof ihdr);
        if (rgb) {
            const uint8_t white[6] = {0, 255, 0, 255, 0, 255};
            Chunk(out, "bKGD", white, sizeof white);
        } else {
            std::vector<uint8_t> plte;
            for (const CxRGB& c : image.GetPalette()) plte.insert(plte.end(), {c.r, c.g, c.b});
            Chunk(out, "PLTE", plte.data(), plte.size());
        }
        uint8_t phys[9];
        Put32(phys, 3780);
        Put32(phys + 4, 3780);
        phys[8] = 1;  // per metre
        Chunk(out, "pHYs", phys, sizeof phys);
        Chunk(out, "IDAT", packed.get(), packedSize);
        Chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    return CxStatus::Ok;
}

}  // namespace cxcodec
