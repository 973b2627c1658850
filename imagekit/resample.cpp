// Resample: area averaging for 24-bit shrinks, bilinear interpolation otherwise.
#include "resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "palette.h"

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

// Palette mapping for the bilinear path: exact nearest entry of the picture's own palette.
class PaletteMapper {
public:
    explicit PaletteMapper(const std::vector<CxRGB>& pal) {
        for (size_t i = 0; i < 256; ++i) m_pal[i] = i < pal.size() ? pal[i] : pal.empty() ? CxRGB{} : pal.back();
        m_count = pal.size();
        if (m_count == 256) m_finder = std::make_unique<cxpalette::NearestFinder>(m_pal);
    }
    uint8_t Map(int r, int g, int b) const {
        if (m_finder) return m_finder->Find(r, g, b);
        return cxpalette::NearestIndexScan(m_pal.data(), m_count, r, g, b);
    }

private:
    cxpalette::Palette m_pal{};
    size_t m_count = 0;
    std::unique_ptr<cxpalette::NearestFinder> m_finder;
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

bool AreaAverage(const CxImage& src, CxImage& dst, uint32_t nw, uint32_t nh) {
    if (src.GetBpp() != 24 || !PrepareDestination(src, dst, nw, nh)) return false;
    const float xs = float(src.GetWidth()) / float(nw), ys = float(src.GetHeight()) / float(nh);
    const std::vector<Span> cols = AreaSpans(src.GetWidth(), nw, xs), rows = AreaSpans(src.GetHeight(), nh, ys);
    const int64_t div = AreaDivisor(xs, ys);
    // The largest possible sum: 255 x 1000 thousandths x the most source pixels one destination takes.
    const double most = 255.0 * 1000.0 * (std::ceil(xs) + 1) * (std::ceil(ys) + 1);
    if (most < 4.0e9) AreaAverageRows<uint32_t>(src, dst, cols, rows, div);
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
