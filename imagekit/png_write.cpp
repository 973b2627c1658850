// PNG encoder: 8-bit RGB, RGBA for a 32-bit picture (or the palette picture's own depth), not
// interlaced, bKGD white for RGB,
// pHYs 3780/m. Rows are filtered as libpng does by default (for RGB each row takes the filter whose
// output has the smallest sum of magnitudes; palette rows are not filtered). zlib compresses them
// at its default level (or the level asked for), in pieces shared over threads (see Compress); on noisy pictures
// (photographs) its run-length strategy is both smaller than any string matching and faster, and
// a sample of the rows decides which. The chunks are simple enough to write here; libpng reads
// and checks the result in the tests.
#include <emmintrin.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>

#include "codecs.h"
#include "parallel.h"
#include "png_filter.h"

namespace {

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
void FilterRgbRow(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* const cand[5], uint8_t* dst, size_t pixel) {
    __m128i acc[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    size_t i = 0;
    const uint8_t* const curLeft = cur - pixel;  // the left neighbours, zeros before the first pixel
    const uint8_t* const prevLeft = prev - pixel;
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
void FilterRgbRowReference(const uint8_t* cur, const uint8_t* prev, size_t n, uint8_t* dst, size_t pixel) {
    std::vector<uint8_t> cand[5];
    uint64_t sum[5] = {0, 0, 0, 0, 0};
    for (auto& c : cand) c.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t f[5];
        FiveFilters(cur[i], i >= pixel ? cur[i - pixel] : 0, prev[i], i >= pixel ? prev[i - pixel] : 0, f);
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

// Whether string matching pays: a sample of whole rows (about 256 KB from the middle, where a
// picture is most itself) compressed in miniature beats a Huffman-only code of the same bytes.
bool MatchingPays(const uint8_t* sample, size_t sampleSize) {
    libdeflate_compressor* z = libdeflate_alloc_compressor(6);
    if (!z) return true;
    std::vector<uint8_t> scratch(libdeflate_zlib_compress_bound(z, sampleSize));
    const size_t ld = libdeflate_zlib_compress(z, sample, sampleSize, scratch.data(), scratch.size());
    libdeflate_free_compressor(z);
    return ld && double(ld) < EntropyBytes(sample, sampleSize);
}

// Writes the filtered form of rows [first, last) (top row 0) to `dst`, (rowBytes + 1) bytes a row.
class RowFilter {
public:
    RowFilter(const CxImage& image, size_t rowBytes)
        : m_image(image), m_rowBytes(rowBytes), m_pixel(image.GetBpp() == 24 ? 3 : image.GetBpp() == 32 ? 4 : 0) {}

    bool Filter(uint32_t first, uint32_t last, uint8_t* dst) {
        const uint32_t h = m_image.GetHeight();
        if (!m_pixel) {
            for (uint32_t y = first; y < last; ++y, dst += m_rowBytes + 1) {
                dst[0] = 0;
                std::memcpy(dst + 1, m_image.GetRow(h - 1 - y), m_rowBytes);
            }
            return true;
        }
        // Two raw rows with 16 zero bytes before each (the left neighbours of the first pixel), and
        // the five candidate rows.
        const size_t pitch = m_rowBytes + 16;
        if (!m_work) {
            m_work.reset(new (std::nothrow) uint8_t[pitch * 7]);
            if (!m_work) return false;
        }
        std::memset(m_work.get(), 0, pitch * 2);
        uint8_t* prev = m_work.get() + 16;
        uint8_t* cur = prev + pitch;
        uint8_t* const cand[5] = {cur + pitch, cur + 2 * pitch, cur + 3 * pitch, cur + 4 * pitch, cur + 5 * pitch};
        if (first > 0) Raw(first - 1, prev);
        for (uint32_t y = first; y < last; ++y, dst += m_rowBytes + 1) {
            Raw(y, cur);
            cxpng::FilterRgbRow(cur, prev, m_rowBytes, cand, dst, m_pixel);
            std::swap(prev, cur);
        }
        return true;
    }

private:
    // Row `y` (top row 0) as red, green, blue (and alpha); the picture stores it bottom-up as blue,
    // green, red (and alpha).
    void Raw(uint32_t y, uint8_t* out) const {
        const uint8_t* src = m_image.GetRow(m_image.GetHeight() - 1 - y);
        if (m_pixel == 4) {
            for (size_t i = 0; i < m_rowBytes; i += 4) {
                out[i] = src[i + 2];
                out[i + 1] = src[i + 1];
                out[i + 2] = src[i];
                out[i + 3] = src[i + 3];
            }
            return;
        }
        for (size_t i = 0; i < m_rowBytes; i += 3) {
            out[i] = src[i + 2];
            out[i + 1] = src[i + 1];
            out[i + 2] = src[i];
        }
    }

    const CxImage& m_image;
    const size_t m_rowBytes;
    const size_t m_pixel;  // 3 (RGB), 4 (RGBA), 0 (palette indices, not filtered)
    std::unique_ptr<uint8_t[]> m_work;
};

// The rows are compressed in pieces of whole rows, each on whichever thread takes it. A piece is
// a run of raw deflate blocks primed with the 32 KB of filtered rows before it (filtered again
// by the piece itself) and closed by a sync flush, so that the pieces joined make one zlib stream
// that compresses almost as well as one made in one go. The pieces depend only on the picture's
// size, so the file is the same on any number of threads.
constexpr size_t kPieceBytes = 512 * 1024;
constexpr size_t kWindow = 32 * 1024;

struct Piece {
    uint32_t first = 0, last = 0;  // rows
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    bool ok = false;
};

// One thread's share of the pieces, with the buffers it reuses from one piece to the next.
class PieceCompressor {
public:
    PieceCompressor(const CxImage& image, size_t rowBytes, int level, int strategy)
        : m_filter(image, rowBytes), m_rowSize(rowBytes + 1), m_level(level), m_strategy(strategy) {}

    bool Compress(Piece& p, bool final) {
        const uint32_t before = p.first == 0 ? 0 : uint32_t(std::min<size_t>(p.first, (kWindow + m_rowSize - 1) / m_rowSize));
        const size_t primeBytes = size_t(before) * m_rowSize, ownBytes = size_t(p.last - p.first) * m_rowSize;
        if (primeBytes + ownBytes > UINT32_MAX / 2) return false;
        m_rows.resize(primeBytes + ownBytes);
        if (!m_filter.Filter(p.first - before, p.last, m_rows.data())) return false;
        const uint8_t* own = m_rows.data() + primeBytes;
        p.adler = adler32(1, own, uInt(ownBytes));

        z_stream z{};
        if (deflateInit2(&z, m_level, Z_DEFLATED, -15, 8, m_strategy) != Z_OK) return false;
        bool ok = true;
        if (primeBytes) {
            const size_t dict = std::min(primeBytes, kWindow);
            ok = deflateSetDictionary(&z, own - dict, uInt(dict)) == Z_OK;
        }
        if (ok) {
            m_out.resize(deflateBound(&z, uLong(ownBytes)) + 16);  // a sync flush adds at most 5 bytes
            z.next_in = const_cast<uint8_t*>(own);
            z.avail_in = uInt(ownBytes);
            z.next_out = m_out.data();
            z.avail_out = uInt(m_out.size());
            const int st = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
            ok = final ? st == Z_STREAM_END : (st == Z_OK && z.avail_in == 0 && z.avail_out > 0);
            if (ok) p.deflated.assign(m_out.begin(), m_out.begin() + ptrdiff_t(z.total_out));
        }
        deflateEnd(&z);
        return ok;
    }

private:
    RowFilter m_filter;
    const size_t m_rowSize;
    const int m_level, m_strategy;
    std::vector<uint8_t> m_rows, m_out;
};

// The zlib stream of the picture's filtered rows, appended to `out`; false when memory ran out
// (or zlib failed).
bool Compress(const CxImage& image, size_t rowBytes, unsigned threads, int level, std::vector<uint8_t>& out) {
    const uint32_t h = image.GetHeight();
    const size_t rowSize = rowBytes + 1;

    int strategy = Z_DEFAULT_STRATEGY;  // string matching, or zlib's run-length strategy
    const size_t sampleRows = std::max<size_t>(1, (256 * 1024) / rowSize);
    if (h > sampleRows * 2 && level != 0) {
        std::unique_ptr<uint8_t[]> sample(new (std::nothrow) uint8_t[sampleRows * rowSize]);
        RowFilter filter(image, rowBytes);
        const uint32_t first = uint32_t((h - sampleRows) / 2);
        if (!sample || !filter.Filter(first, uint32_t(first + sampleRows), sample.get())) return false;
        if (!MatchingPays(sample.get(), sampleRows * rowSize)) strategy = Z_RLE;
    }

    // Pieces small enough to hold their input, output and zlib's own state in memory together.
    const uint32_t rowsPerPiece = uint32_t(std::clamp<size_t>(kPieceBytes / rowSize, 1, UINT32_MAX / 2));
    std::vector<Piece> pieces;
    try {
        pieces.resize((size_t(h) + rowsPerPiece - 1) / rowsPerPiece);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        pieces[i].first = uint32_t(i * rowsPerPiece);
        pieces[i].last = uint32_t(std::min<size_t>(h, (i + 1) * size_t(rowsPerPiece)));
    }
    std::atomic<size_t> next{0};
    cxparallel::Run(unsigned(std::min<size_t>(threads, pieces.size())), [&] {
        PieceCompressor compressor(image, rowBytes, level, strategy);
        for (size_t i; (i = next.fetch_add(1)) < pieces.size();) {
            try {
                pieces[i].ok = compressor.Compress(pieces[i], i + 1 == pieces.size());
            } catch (const std::bad_alloc&) {
                pieces[i].ok = false;
            }
        }
    });

    size_t total = 6;
    for (const Piece& p : pieces) {
        if (!p.ok) return false;
        total += p.deflated.size();
    }
    try {
        out.reserve(out.size() + total);
        // Deflate with a 32 KB window; the level's class (0 fastest to 3 best) and the check bits.
        const uint8_t cmf = 0x78, levelClass = level == Z_DEFAULT_COMPRESSION ? 2 : level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        const uint8_t flg = uint8_t(levelClass << 6);
        out.push_back(cmf);
        out.push_back(uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31));
        uLong adler = 1;
        for (Piece& p : pieces) {
            out.insert(out.end(), p.deflated.begin(), p.deflated.end());
            adler = adler32_combine(adler, p.adler, z_off_t(size_t(p.last - p.first) * rowSize));
            std::vector<uint8_t>().swap(p.deflated);
        }
        uint8_t tail[4];
        Put32(tail, uint32_t(adler));
        out.insert(out.end(), tail, tail + 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

namespace cxcodec {

CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out) {
    return EncodePng(image, out, cxparallel::ThreadsFor(uint64_t(image.GetWidth()) * image.GetHeight()));
}

CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out, unsigned threads) {
    return EncodePng(image, out, threads, Z_DEFAULT_COMPRESSION);
}

CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out, unsigned threads, int level) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    if (level < Z_DEFAULT_COMPRESSION || level > 9) return CxStatus::Unsupported;
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    const bool rgb = image.GetBpp() == 24 || image.GetBpp() == 32, alpha = image.GetBpp() == 32;
    const size_t rowBytes = rgb ? size_t(w) * (alpha ? 4 : 3) : (size_t(w) * image.GetBpp() + 7) / 8;

    std::vector<uint8_t> packed;
    try {
        if (!Compress(image, rowBytes, std::max(threads, 1u), level, packed)) return CxStatus::OutOfMemory;
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    const size_t packedSize = packed.size();

    try {
        out.reserve(out.size() + packedSize + 1024);
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), kSignature, kSignature + 8);
        uint8_t ihdr[13];
        Put32(ihdr, w);
        Put32(ihdr + 4, h);
        ihdr[8] = rgb ? 8 : uint8_t(image.GetBpp());
        ihdr[9] = alpha ? 6 : rgb ? 2 : 3;  // truecolour with alpha, truecolour or palette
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
        Chunk(out, "IDAT", packed.data(), packedSize);
        Chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return CxStatus::OutOfMemory;
    }
    return CxStatus::Ok;
}

}  // namespace cxcodec
