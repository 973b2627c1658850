// Resample: area averaging for 24-bit shrinks, bilinear interpolation otherwise.
#include "resample.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "bytes.h"
#include "palette.h"
#include "parallel.h"

namespace cxresample {

namespace {

// What one destination column (or row) takes from the source: consecutive source indices from
// `first`, each with its covered thousandths.
struct Span {
    uint32_t first;
    std::vector<int32_t> thousandths;
};

std::vector<Span> AreaSpans(uint32_t oldSize, uint32_t newSize, float scale) {
    std::vector<Span> spans(newSize);
    for (uint32_t d = 0; d < newSize; ++d) {
        const float b0 = float(d) * scale, b1 = float(d + 1) * scale;
        uint32_t i0 = std::min(uint32_t(b0), oldSize - 1);
        Span& s = spans[d];
        s.first = i0;
        for (uint32_t i = i0; i < oldSize && float(i) < b1; ++i) {
            const float overlap = std::min(float(i + 1), b1) - std::max(float(i), b0);
            s.thousandths.push_back(overlap > 0 ? int32_t(overlap * 1000.0f) : 0);
        }
    }
    return spans;
}

// The integer part of 1000 x x-scale x y-scale, in 64 bits: a shrink of over 2.1 million source
// pixels into one passes the 32-bit range.
int64_t AreaDivisor(float xs, float ys) { return std::max<int64_t>(1, int64_t(1000.0f * xs * ys)); }

// The finder for a 256-colour palette: the standard palette's own, or the last other one made
// (resizing one picture again and again keeps its palette, and the cells it has filled).
const cxpalette::NearestFinder& FinderFor(const cxpalette::Palette& pal) {
    if (pal == cxpalette::StandardPalette()) return cxpalette::StandardNearest();
    thread_local cxpalette::Palette lastPalette{};
    thread_local std::unique_ptr<cxpalette::NearestFinder> last;
    if (!last || lastPalette != pal) {
        last = std::make_unique<cxpalette::NearestFinder>(pal);
        lastPalette = pal;
    }
    return *last;
}

// Palette mapping for the bilinear path: exact nearest entry of the picture's own palette.
class PaletteMapper {
public:
    explicit PaletteMapper(const std::vector<CxRGB>& pal) {
        for (size_t i = 0; i < 256; ++i) m_pal[i] = i < pal.size() ? pal[i] : pal.empty() ? CxRGB{} : pal.back();
        m_count = pal.size();
        if (m_count == 256) m_finder = &FinderFor(m_pal);
    }
    uint8_t Map(int r, int g, int b) const {
        if (m_finder) return m_finder->Find(r, g, b);
        return cxpalette::NearestIndexScan(m_pal.data(), m_count, r, g, b);
    }

private:
    cxpalette::Palette m_pal{};
    size_t m_count = 0;
    const cxpalette::NearestFinder* m_finder = nullptr;
};

struct Sample {
    uint32_t i0, i1;
    float f;
};

std::vector<Sample> BilinearSamples(uint32_t oldSize, uint32_t newSize, float scale) {
    std::vector<Sample> s(newSize);
    for (uint32_t d = 0; d < newSize; ++d) {
        const float pos = float(d) * scale;
        uint32_t i0 = std::min(uint32_t(pos), oldSize - 1);
        s[d] = {i0, std::min(i0 + 1, oldSize - 1), pos - float(uint32_t(pos))};
    }
    return s;
}

inline float Lerp2(float a, float b, float f) { return a * (1.0f - f) + b * f; }

bool PrepareDestination(const CxImage& src, CxImage& dst, uint32_t w, uint32_t h) {
    if (!dst.Create(w, h, src.GetBpp())) return false;
    if (src.GetBpp() <= 8) dst.SetPalette(src.GetPalette());
    return true;
}

}  // namespace

bool AreaAverageReference(const CxImage& src, CxImage& dst, uint32_t nw, uint32_t nh) {
    if (src.GetBpp() != 24 || !PrepareDestination(src, dst, nw, nh)) return false;
    const float xs = float(src.GetWidth()) / float(nw), ys = float(src.GetHeight()) / float(nh);
    const std::vector<Span> cols = AreaSpans(src.GetWidth(), nw, xs), rows = AreaSpans(src.GetHeight(), nh, ys);
    const int64_t div = AreaDivisor(xs, ys);
    for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x) {
            int64_t sum[3] = {0, 0, 0};
            for (size_t j = 0; j < rows[y].thousandths.size(); ++j)
                for (size_t i = 0; i < cols[x].thousandths.size(); ++i) {
                    const int64_t w = int64_t(cols[x].thousandths[i]) * rows[y].thousandths[j] / 1000;
                    const uint8_t* p = src.GetRow(rows[y].first + uint32_t(j)) + (cols[x].first + i) * 3;
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * w;
                }
            uint8_t* d = dst.GetRow(y) + size_t(x) * 3;
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min<int64_t>(sum[c] / div, 255));
        }
    return true;
}

namespace {

// The fast area average: column weights laid out flat, sums in 32 bits when they cannot overflow.
template <class Acc>
void AreaAverageRows(const CxImage& src, CxImage& dst, const std::vector<Span>& cols, const std::vector<Span>& rows,
                     int64_t div) {
    const uint32_t nw = uint32_t(cols.size());
    std::vector<uint32_t> first(nw), count(nw), offset(nw + 1);
    std::vector<int32_t> weights;
    for (uint32_t x = 0; x < nw; ++x) {
        first[x] = cols[x].first * 3;
        count[x] = uint32_t(cols[x].thousandths.size());
        offset[x] = uint32_t(weights.size());
        weights.insert(weights.end(), cols[x].thousandths.begin(), cols[x].thousandths.end());
    }
    std::vector<int32_t> partial(weights.size());
    std::vector<Acc> acc(size_t(nw) * 3);
    for (uint32_t y = 0; y < rows.size(); ++y) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        const Span& r = rows[y];
        for (size_t j = 0; j < r.thousandths.size(); ++j) {
            const int32_t cy = r.thousandths[j];
            if (!cy) continue;
            // A whole source row weighs by the column thousandths; a partial one by their share.
            const int32_t* w = weights.data();
            if (cy != 1000) {
                for (size_t k = 0; k < weights.size(); ++k) partial[k] = int32_t(int64_t(weights[k]) * cy / 1000);
                w = partial.data();
            }
            const uint8_t* srow = src.GetRow(r.first + uint32_t(j));
            Acc* a = acc.data();
            for (uint32_t x = 0; x < nw; ++x, a += 3) {
                const uint8_t* p = srow + first[x];
                const int32_t* wx = w + offset[x];
                Acc s0 = 0, s1 = 0, s2 = 0;
                for (uint32_t i = 0; i < count[x]; ++i, p += 3) {
                    const Acc wi = Acc(wx[i]);
                    s0 += p[0] * wi;
                    s1 += p[1] * wi;
                    s2 += p[2] * wi;
                }
                a[0] += s0;
                a[1] += s1;
                a[2] += s2;
            }
        }
        uint8_t* d = dst.GetRow(y);
        for (size_t k = 0; k < acc.size(); ++k) d[k] = uint8_t(std::min<uint64_t>(uint64_t(acc[k]) / uint64_t(div), 255));
    }
}

}  // namespace

namespace {

// Exact division of 32-bit numbers by a fixed divisor with a multiply and shifts (Granlund and
// Montgomery): a division per channel of every destination pixel is too slow for the hardware
// divider.
class Divider {
public:
    explicit Divider(uint32_t d) {
        int l = 0;
        while (l < 32 && (uint64_t(1) << l) < d) ++l;  // ceil(log2 d)
        m_m = uint32_t(((uint64_t(1) << 32) * ((uint64_t(1) << l) - d)) / d + 1);
        m_s1 = std::min(l, 1);
        m_s2 = std::max(l - 1, 0);
    }
    uint32_t operator()(uint32_t n) const {
        const uint32_t t = uint32_t((uint64_t(n) * m_m) >> 32);
        return (t + ((n - t) >> m_s1)) >> m_s2;
    }
    // The same for four numbers at once.
    __m128i operator()(__m128i n) const {
        const __m128i m = _mm_set1_epi32(int(m_m));
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, m), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), m);
        const __m128i t = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));  // high halves
        const __m128i u = _mm_add_epi32(t, _mm_srl_epi32(_mm_sub_epi32(n, t), _mm_cvtsi32_si128(m_s1)));
        return _mm_srl_epi32(u, _mm_cvtsi32_si128(m_s2));
    }

private:
    uint32_t m_m;
    int m_s1, m_s2;
};

// The area average with 32-bit sums, for shrinks where they cannot overflow. Source rows are
// widened to four bytes a pixel once each; a destination pixel takes its source pixels two at a
// time, the three channels of both multiplied by their weights and added in one step (16-bit
// lanes, 32-bit sums). A partial source row weighs by the column thousandths times its own,
// truncated as the reference does, in tables made once per partial row.
void AreaAverage32(const CxImage& src, CxImage& dst, const std::vector<Span>& cols, const std::vector<Span>& rows,
                   uint32_t div) {
    const uint32_t sw = src.GetWidth(), nw = uint32_t(cols.size());
    // Per destination column: its first source pixel, its number of pixel pairs and where its
    // pairs' weights start (w0 and w1 of a pair in the low and high half of 32 bits).
    std::vector<uint32_t> first(nw), pairs(nw), offset(nw + 1);
    size_t total = 0;
    for (uint32_t x = 0; x < nw; ++x) {
        first[x] = cols[x].first;
        pairs[x] = uint32_t((cols[x].thousandths.size() + 1) / 2);
        offset[x] = uint32_t(total);
        total += pairs[x];
    }
    offset[nw] = uint32_t(total);
    // The two column weights of each pair, as floats (a pair count rounded up to four).
    const size_t padded = (total + 3) & ~size_t(3);
    std::vector<float> base0(padded, 0.0f), base1(padded, 0.0f);
    for (uint32_t x = 0; x < nw; ++x)
        for (size_t i = 0; i < cols[x].thousandths.size(); ++i)
            (i % 2 ? base1 : base0)[offset[x] + i / 2] = float(cols[x].thousandths[i]);
    // floor(w x cy / 1000) four pairs at a time: w x cy (at most 10^6) is exact in a float, and
    // adding half a thousandth before truncating absorbs the rounding of the division (checked
    // for every w and cy from 0 to 1000).
    auto makeTable = [&](uint32_t cy, std::vector<uint32_t>& table) {
        table.resize(padded);
        const __m128 scale = _mm_set1_ps(float(cy)), thousandth = _mm_set1_ps(0.001f), half = _mm_set1_ps(0.0005f);
        for (size_t k = 0; k < padded; k += 4) {
            const __m128i q0 = _mm_cvttps_epi32(
                _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(&base0[k]), scale), thousandth), half));
            const __m128i q1 = _mm_cvttps_epi32(
                _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(&base1[k]), scale), thousandth), half));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&table[k]), _mm_or_si128(q0, _mm_slli_epi32(q1, 16)));
        }
    };
    std::vector<uint32_t> whole;
    makeTable(1000, whole);

    size_t maxSpan = 1;
    for (const Span& r : rows) maxSpan = std::max(maxSpan, r.thousandths.size());
    const Divider divide(div);

    // Destination rows [y0, y1): each piece of work has its own widened rows and weight tables.
    auto band = [&](uint32_t y0, uint32_t y1) {
        // Widened source rows in a ring: a destination row's span overlaps the one before by a row at most.
        const size_t ringRows = maxSpan + 1, pitch = (size_t(sw) + 2) * 4;
        std::vector<uint8_t> ring(ringRows * pitch, 0);
        int64_t widened = -1;  // the last source row widened
        auto widenedRow = [&](uint32_t j) -> const uint8_t* {
            uint8_t* d = ring.data() + (j % ringRows) * pitch;
            if (int64_t(j) > widened) {
                cxbytes::WidenRow(src.GetRow(j), sw, d);
                widened = j;
            }
            return d;
        };
        const __m128i zero = _mm_setzero_si128();
        std::vector<const uint8_t*> srcRows;
        std::vector<const uint32_t*> tables;
        std::vector<std::vector<uint32_t>> partials(maxSpan);
        for (uint32_t y = y0; y < y1; ++y) {
            const Span& r = rows[y];
            srcRows.clear();
            tables.clear();
            for (size_t j = 0; j < r.thousandths.size(); ++j) {
                const int32_t cy = r.thousandths[j];
                if (!cy) continue;
                srcRows.push_back(widenedRow(r.first + uint32_t(j)));
                if (cy == 1000) {
                    tables.push_back(whole.data());
                } else {
                    makeTable(uint32_t(cy), partials[j]);
                    tables.push_back(partials[j].data());
                }
            }
            uint8_t* d = dst.GetRow(y);
            for (uint32_t x = 0; x < nw; ++x, d += 3) {
                __m128i acc = zero;
                for (size_t j = 0; j < srcRows.size(); ++j) {
                    const uint8_t* p = srcRows[j] + size_t(first[x]) * 4;
                    const uint32_t* w = tables[j] + offset[x];
                    for (uint32_t k = 0; k < pairs[x]; ++k, p += 8) {
                        const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
                        const __m128i byChannel = _mm_unpacklo_epi16(px, _mm_srli_si128(px, 8));  // b0 b1 g0 g1 r0 r1 0 0
                        const __m128i weights = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(w[k])), 0);  // w0 w1 w0 w1 ...
                        acc = _mm_add_epi32(acc, _mm_madd_epi16(byChannel, weights));
                    }
                }
                // Quotients over 255 (rounding in the weights can pass it) saturate in the packs.
                const __m128i q = divide(acc);
                const uint32_t bgr = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, q), q)));
                d[0] = uint8_t(bgr);
                d[1] = uint8_t(bgr >> 8);
                d[2] = uint8_t(bgr >> 16);
            }
        }
    };
    // Large pictures share their rows out over threads, a block at a time (each block widens its
    // first source rows again: a few rows in a hundred).
    const uint32_t nh = uint32_t(rows.size());
    const unsigned threads = cxparallel::ThreadsFor(uint64_t(sw) * src.GetHeight());
    if (threads <= 1) {
        band(0, nh);
        return;
    }
    constexpr uint32_t kBlock = 64;
    std::atomic<uint32_t> next{0};
    cxparallel::Run(threads, [&] {
        for (uint32_t y0; (y0 = next.fetch_add(kBlock)) < nh;) band(y0, std::min(nh, y0 + kBlock));
    });
}

}  // namespace

bool AreaAverage(const CxImage& src, CxImage& dst, uint32_t nw, uint32_t nh) {
    if (src.GetBpp() != 24 || !PrepareDestination(src, dst, nw, nh)) return false;
    const float xs = float(src.GetWidth()) / float(nw), ys = float(src.GetHeight()) / float(nh);
    const std::vector<Span> cols = AreaSpans(src.GetWidth(), nw, xs), rows = AreaSpans(src.GetHeight(), nh, ys);
    const int64_t div = AreaDivisor(xs, ys);
    // The largest possible sum: 255 x 1000 thousandths x the most source pixels one destination takes.
    const double most = 255.0 * 1000.0 * (std::ceil(xs) + 1) * (std::ceil(ys) + 1);
    if (most < 2.0e9) AreaAverage32(src, dst, cols, rows, uint32_t(div));
    else AreaAverageRows<uint64_t>(src, dst, cols, rows, div);
    return true;
}

bool BilinearReference(const CxImage& src, CxImage& dst, uint32_t nw, uint32_t nh) {
    if (!PrepareDestination(src, dst, nw, nh)) return false;
    const float xs = float(src.GetWidth()) / float(nw), ys = float(src.GetHeight()) / float(nh);
    const std::vector<Sample> sx = BilinearSamples(src.GetWidth(), nw, xs), sy = BilinearSamples(src.GetHeight(), nh, ys);
    std::unique_ptr<PaletteMapper> mapper;
    if (src.GetBpp() <= 8) mapper = std::make_unique<PaletteMapper>(src.GetPalette());
    for (uint32_t y = 0; y < nh; ++y)
        for (uint32_t x = 0; x < nw; ++x) {
            const CxRGB p00 = src.GetPixelColor(sx[x].i0, sy[y].i0), p10 = src.GetPixelColor(sx[x].i1, sy[y].i0);
            const CxRGB p01 = src.GetPixelColor(sx[x].i0, sy[y].i1), p11 = src.GetPixelColor(sx[x].i1, sy[y].i1);
            auto chan = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
                const float top = Lerp2(float(a), float(b), sx[x].f), bottom = Lerp2(float(c), float(d), sx[x].f);
                return int(Lerp2(top, bottom, sy[y].f));
            };
            const int r = chan(p00.r, p10.r, p01.r, p11.r), g = chan(p00.g, p10.g, p01.g, p11.g), b = chan(p00.b, p10.b, p01.b, p11.b);
            if (mapper) {
                dst.SetPixelIndex(x, y, mapper->Map(r, g, b));
            } else {
                uint8_t* d = dst.GetRow(y) + size_t(x) * 3;
                d[0] = uint8_t(b);
                d[1] = uint8_t(g);
                d[2] = uint8_t(r);
            }
        }
    return true;
}

bool Bilinear(const CxImage& src, CxImage& dst, uint32_t nw, uint32_t nh) {
    if (src.GetBpp() != 24) return BilinearReference(src, dst, nw, nh);  // palette pictures are rare
    if (!PrepareDestination(src, dst, nw, nh)) return false;
    const float xs = float(src.GetWidth()) / float(nw), ys = float(src.GetHeight()) / float(nh);
    const std::vector<Sample> sx = BilinearSamples(src.GetWidth(), nw, xs), sy = BilinearSamples(src.GetHeight(), nh, ys);
    // Horizontally interpolated source rows, kept while consecutive destination rows share them.
    std::vector<float> top(size_t(nw) * 3), bottom(size_t(nw) * 3);
    uint32_t topRow = UINT32_MAX, bottomRow = UINT32_MAX;
    auto interpolateRow = [&](uint32_t row, std::vector<float>& out) {
        const uint8_t* s = src.GetRow(row);
        float* o = out.data();
        for (uint32_t x = 0; x < nw; ++x, o += 3) {
            const uint8_t* a = s + size_t(sx[x].i0) * 3;
            const uint8_t* b = s + size_t(sx[x].i1) * 3;
            const float f = sx[x].f;
            o[0] = Lerp2(float(a[0]), float(b[0]), f);
            o[1] = Lerp2(float(a[1]), float(b[1]), f);
            o[2] = Lerp2(float(a[2]), float(b[2]), f);
        }
    };
    for (uint32_t y = 0; y < nh; ++y) {
        const Sample& s = sy[y];
        if (s.i0 != topRow) {
            if (s.i0 == bottomRow) {
                std::swap(top, bottom);
                topRow = bottomRow;
                bottomRow = UINT32_MAX;
            } else {
                interpolateRow(s.i0, top);
                topRow = s.i0;
            }
        }
        if (s.i1 != bottomRow) {
            if (s.i1 == topRow) {
                bottom = top;
            } else {
                interpolateRow(s.i1, bottom);
            }
            bottomRow = s.i1;
        }
        uint8_t* d = dst.GetRow(y);
        const float f = s.f;
        for (size_t k = 0; k < size_t(nw) * 3; ++k) d[k] = uint8_t(int(Lerp2(top[k], bottom[k], f)));
    }
    return true;
}

}  // namespace cxresample

bool CxImage::Resample(int32_t newWidth, int32_t newHeight, int mode, CxImage* dst) {
    if (!IsValid()) {
        m_lastStatus = CxStatus::NoPicture;
        return false;
    }
    if (mode != 0) {
        m_lastStatus = CxStatus::Unsupported;
        return false;
    }
    if (newWidth <= 0 || newHeight <= 0) {  // 0: unchanged; negative: refused
        m_lastStatus = CxStatus::BadSize;
        return false;
    }
    if (m_bpp == 32) {
        m_lastStatus = CxStatus::Unsupported;
        return false;
    }
    if ((m_lastStatus = CheckSize(uint32_t(newWidth), uint32_t(newHeight), m_bpp)) != CxStatus::Ok) return false;
    // The kernels' tables take a few words per destination column and row; with the pixels they
    // must fit in what a picture may take.
    const uint64_t tables = (uint64_t(newWidth) + uint64_t(newHeight)) * 64;
    if (tables > kMaxPixelBytes) {
        m_lastStatus = CxStatus::BadSize;
        return false;
    }
    try {
        if (uint32_t(newWidth) == m_width && uint32_t(newHeight) == m_height) {
            if (dst) *dst = *this;
            m_lastStatus = CxStatus::Ok;
            return true;
        }
        CxImage out;
        const bool shrinkBoth = m_bpp == 24 && uint32_t(newWidth) < m_width && uint32_t(newHeight) < m_height;
        const bool ok = shrinkBoth ? cxresample::AreaAverage(*this, out, uint32_t(newWidth), uint32_t(newHeight))
                                   : cxresample::Bilinear(*this, out, uint32_t(newWidth), uint32_t(newHeight));
        if (!ok) {
            m_lastStatus = out.GetLastStatus() == CxStatus::Ok ? CxStatus::OutOfMemory : out.GetLastStatus();
            return false;
        }
        out.m_type = m_type;
        if (dst) *dst = std::move(out);
        else Swap(out);
    } catch (const std::bad_alloc&) {
        m_lastStatus = CxStatus::OutOfMemory;  // the picture stays as it was
        return false;
    }
    m_lastStatus = CxStatus::Ok;
    return true;
}
