// DecreaseBpp: reduction of a 24-bit picture to the standard palette with the program's error
// diffusion.
#include "reduce.h"

#include <emmintrin.h>

#include <algorithm>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "bytes.h"
#include "palette.h"
#include "parallel.h"
#include "standard_cells.h"

namespace {

// Error weights in sixteenths for the right neighbour and, in the next row visited, the left,
// middle and right neighbours. Deliberately not Floyd-Steinberg's 7, 3, 5, 1: two sixteenths of
// every error are dropped.
constexpr int kRight = 7, kNextLeft = 2, kNextMid = 4, kNextRight = 1;

inline int ClampInt(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

constexpr size_t kMemoBits = 12;
inline size_t MemoSlot(uint32_t key) { return (key * 2654435761u) >> (32 - kMemoBits); }

// (w * e) / 16 per lane, truncated toward zero; |e| <= 255 keeps w * e inside 16 bits.
inline __m128i Share(__m128i e, __m128i w) {
    const __m128i t = _mm_mullo_epi16(e, w);
    const __m128i bias = _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(15));
    return _mm_srai_epi16(_mm_add_epi16(t, bias), 4);
}

inline __m128i Clamp255(__m128i v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

}  // namespace

namespace cxreduce {

void ReduceReference(const CxImage& src, CxImage& out, bool errorDiffusion) {
    const uint32_t w = src.GetWidth(), h = src.GetHeight();
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    // Two working rows of channel values (B, G, R), the row being visited and the next one up,
    // which collects error. Every stored value is clamped, as each addition is.
    const size_t rowLen = size_t(w) * 3;
    std::vector<int> cur(rowLen), next(rowLen);
    auto loadRow = [&](uint32_t y, std::vector<int>& dst) {
        const uint8_t* s = src.GetRow(y);
        for (size_t i = 0; i < rowLen; ++i) dst[i] = s[i];
    };
    loadRow(0, cur);
    for (uint32_t y = 0; y < h; ++y) {
        const bool hasNext = y + 1 < h;
        if (hasNext) loadRow(y + 1, next);
        uint8_t* dst = out.GetRow(y);
        int* c = cur.data();
        int* n = next.data();
        for (uint32_t x = 0; x < w; ++x, c += 3, n += 3) {
            const uint8_t idx = cxpalette::NearestIndexScan(std, c[2], c[1], c[0]);
            dst[x] = idx;
            if (!errorDiffusion) continue;
            const CxRGB p = std[idx];
            const int e0 = c[0] - p.b, e1 = c[1] - p.g, e2 = c[2] - p.r;
            if (!(e0 | e1 | e2)) continue;
            // Each share is truncated toward zero on its own.
            const bool hasRight = x + 1 < w;
            if (hasRight) {
                c[3] = ClampInt(c[3] + kRight * e0 / 16);
                c[4] = ClampInt(c[4] + kRight * e1 / 16);
                c[5] = ClampInt(c[5] + kRight * e2 / 16);
            }
            if (hasNext) {
                if (x > 0) {
                    n[-3] = ClampInt(n[-3] + kNextLeft * e0 / 16);
                    n[-2] = ClampInt(n[-2] + kNextLeft * e1 / 16);
                    n[-1] = ClampInt(n[-1] + kNextLeft * e2 / 16);
                }
                n[0] = ClampInt(n[0] + kNextMid * e0 / 16);
                n[1] = ClampInt(n[1] + kNextMid * e1 / 16);
                n[2] = ClampInt(n[2] + kNextMid * e2 / 16);
                if (hasRight) {
                    n[3] = ClampInt(n[3] + kNextRight * e0 / 16);
                    n[4] = ClampInt(n[4] + kNextRight * e1 / 16);
                    n[5] = ClampInt(n[5] + kNextRight * e2 / 16);
                }
            }
        }
        std::swap(cur, next);
    }
}

Diffusion::Diffusion(const CxImage& src, CxImage& out, bool minPos)
    : m_src(src), m_out(out), m_width(src.GetWidth()), m_height(src.GetHeight()),
      m_groups((m_height + kRows - 1) / kRows), m_lanes((size_t(m_width) + 2) * 4),
      m_ringStore(cxpool::Acquire(kRingRows * m_lanes * sizeof(int16_t))),
      m_ring(reinterpret_cast<int16_t*>(m_ringStore.get())), m_progress(new std::atomic<uint32_t>[m_groups]), m_minPos(minPos) {
    if (!m_ring) throw std::bad_alloc();
    // The spare pixel at each end of a row takes shares that are never read back; zeroed, so that
    // nothing undefined is ever loaded.
    for (uint32_t k = 0; k < kRingRows; ++k) {
        std::fill_n(m_ring + k * m_lanes, 4, int16_t(0));
        std::fill_n(m_ring + (k + 1) * m_lanes - 4, 4, int16_t(0));
    }
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    for (int i = 0; i < 256; ++i) {
        m_pal[i][0] = std[i].b;
        m_pal[i][1] = std[i].g;
        m_pal[i][2] = std[i].r;
        m_pal[i][3] = 0;
    }
    for (uint32_t g = 0; g < m_groups; ++g) m_progress[g].store(0, std::memory_order_relaxed);
    if (m_height) cxbytes::WidenRow(m_src.GetRow(0), m_width, Row(0));
}

int16_t* Diffusion::Row(uint32_t y) { return m_ring + (y % kRingRows) * m_lanes + 4; }

uint32_t Diffusion::WaitFor(uint32_t group, uint32_t pixels) const {
    for (uint32_t spins = 0;; ++spins) {
        const uint32_t p = m_progress[group].load(std::memory_order_acquire);
        if (p >= pixels) return p;
        if (spins < 4096) _mm_pause();
        else std::this_thread::yield();
    }
}

bool Diffusion::WorkOne(Worker& worker) {
    if (m_next.load(std::memory_order_relaxed) >= m_groups) return false;
    const uint32_t g = m_next.fetch_add(1, std::memory_order_relaxed);
    if (g >= m_groups) return false;
    RunGroup(g, worker);
    return true;
}

void Diffusion::Work() {
    Worker worker;
    while (WorkOne(worker)) {
    }
}

// One pixel of one row: its value with the share from its left neighbour, its index, and its
// error's shares. The row after it is carried in `win` for two pixels (x - 1, x), so that each of
// its values is read once and written once, when final.
template <bool kMemo, bool kMinPos>
__attribute__((always_inline)) inline uint32_t Diffusion::Step(Chain& ch, uint32_t x, Worker& worker) const {
    const __m128i v0 = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ch.c + 4 * size_t(x))), ch.right);
    const __m128i packed = _mm_packus_epi16(v0, v0);  // clamped to 0..255, as bytes B, G, R, 0
    const uint32_t key = uint32_t(_mm_cvtsi128_si32(packed));
    const __m128i v = _mm_unpacklo_epi8(packed, _mm_setzero_si128());
    uint32_t index, miss = 0;
    if constexpr (kMemo) {
        uint32_t& m = worker.memo[MemoSlot(key)];
        if ((m >> 8) != key) {
            miss = 1;
            m = (key << 8) | cxpalette::StandardNearestIndex<kMinPos>(key, v);
        }
        index = m & 0xFF;
    } else {
        index = cxpalette::StandardNearestIndex<kMinPos>(key, v);
    }
    ch.dst[x] = uint8_t(index);
    const __m128i e = _mm_sub_epi16(v, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_pal[index])));
    const __m128i ee = _mm_unpacklo_epi64(e, e);
    const __m128i toRight = Share(ee, _mm_set_epi16(kNextRight, kNextRight, kNextRight, kNextRight, kRight, kRight, kRight, kRight));
    const __m128i below = Share(ee, _mm_set_epi16(kNextMid, kNextMid, kNextMid, kNextMid, kNextLeft, kNextLeft, kNextLeft, kNextLeft));
    const __m128i w = Clamp255(_mm_add_epi16(ch.win, below));
    int16_t* n = ch.n + 4 * size_t(x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(n - 4), w);  // x - 1 of the next row is final
    const __m128i next = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(n + 4));
    const __m128i shifted = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(w), _mm_castsi128_pd(next), 1));
    ch.win = Clamp255(_mm_add_epi16(shifted, _mm_and_si128(toRight, _mm_set_epi32(-1, -1, 0, 0))));
    ch.right = toRight;  // the low half; the high half is ignored where it is added
    return miss;
}

// Rows are diffused kRows at a time in a skewed wavefront: row k + 1 runs two pixels behind row
// k, by which time the three shares from the row before have reached its pixel. Every value sees
// its additions in the reference's order; the rows' chains of work are independent, so the
// processor overlaps them. A group's first row is the previous group's last, which may still be
// in work on another thread: the group follows its published progress.
void Diffusion::RunGroup(uint32_t group, Worker& worker) {
    const uint32_t w = m_width, y0 = group * kRows, count = std::min(kRows, m_height - y0);
    // This group's rows take the ring slots of the rows five groups back, whose last reader is
    // that group: it is done (the groups in work are fewer), but a thread that has not yet
    // followed it must see so before reusing its slots.
    constexpr uint32_t kBack = kRingRows / kRows - 1;
    if (group >= kBack) WaitFor(group - kBack, w + 1);
    for (uint32_t k = 1; k <= count; ++k)
        if (y0 + k < m_height) cxbytes::WidenRow(m_src.GetRow(y0 + k), w, Row(y0 + k));
    Chain chains[kRows];
    for (uint32_t k = 0; k < count; ++k) {
        int16_t* n = Row(y0 + k + 1);
        chains[k] = {Row(y0 + k), n, m_out.GetRow(y0 + k), _mm_setzero_si128(),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(n - 4))};
    }
    // Pixels of the first row known final; the previous group publishes them as it goes.
    uint32_t ready = group == 0 ? w : 0;
    std::atomic<uint32_t>& mine = m_progress[group];
    uint32_t misses = 0;
    auto run = [&]<bool kMemo, bool kMinPos>() {
        const uint32_t last = count - 1, lead = 2 * last, steps = w + lead;
        auto checked = [&](uint32_t t) {
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t x = t - 2 * k;  // wraps past w when the row has not started yet
                if (x >= w) continue;
                if (k == 0 && x >= ready) ready = WaitFor(group - 1, x + 1);
                misses += Step<kMemo, kMinPos>(chains[k], x, worker);
                if (x == w - 1) _mm_storel_epi64(reinterpret_cast<__m128i*>(chains[k].n + 4 * size_t(x)), chains[k].win);
                if (k == last && (x & 63) == 0) mine.store(x, std::memory_order_release);
            }
        };
        uint32_t t = 0;
        const uint32_t steadyEnd = w - 1;  // every row between its first and its last pixel
        for (; t < std::min(lead + 1, steadyEnd); ++t) checked(t);
        if (count == kRows)
            for (; t < steadyEnd; ++t) {
                if (t >= ready) ready = WaitFor(group - 1, t + 1);
#pragma GCC unroll 4
                for (uint32_t k = 0; k < kRows; ++k) misses += Step<kMemo, kMinPos>(chains[k], t - 2 * k, worker);
                if (((t - 2 * last) & 63) == 0) mine.store(t - 2 * last, std::memory_order_release);
            }
        for (; t < steps; ++t) checked(t);
    };
    if (m_minPos) {
        if (worker.useMemo) run.template operator()<true, true>();
        else run.template operator()<false, true>();
    } else {
        if (worker.useMemo) run.template operator()<true, false>();
        else run.template operator()<false, false>();
    }
    mine.store(w, std::memory_order_release);
    mine.store(w + 1, std::memory_order_release);  // every index of the group is written too
    // The memo pays where colours repeat (screens); where most lookups miss (photographs) it is
    // left off, and tried again now and then.
    if (worker.useMemo) {
        worker.useMemo = misses * 2 < count * w;
    } else if (++worker.groupsWithoutMemo == 16) {
        worker.useMemo = true;
        worker.groupsWithoutMemo = 0;
    }
}

bool Reduce(const CxImage& src, CxImage& out, bool errorDiffusion, unsigned threads) {
    const uint32_t w = src.GetWidth(), h = src.GetHeight();
    if (!w || !h) return true;
    if (!errorDiffusion) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* s = src.GetRow(y);
            uint8_t* dst = out.GetRow(y);
            for (uint32_t x = 0; x < w; ++x, s += 3) dst[x] = cxpalette::StandardNearestIndex(s[2], s[1], s[0]);
        }
        return true;
    }
    std::optional<Diffusion> diffusion;
    try {
        diffusion.emplace(src, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cxparallel::Run(std::min(threads, Diffusion::kMaxThreads), [&] { diffusion->Work(); });
    return true;
}

}  // namespace cxreduce

bool CxImage::DecreaseBpp(uint32_t bpp, bool errorDiffusion, const CxRGB* palette, uint32_t) {
    if (!IsValid()) return false;
    if (m_bpp < 8 || m_bpp == 32) return false;
    if (m_bpp == 8) return true;  // keeps its own palette and pixels
    if (bpp != 8 || palette) return false;  // only the standard-palette reduction exists

    CxImage out;
    if (!out.Create(m_width, m_height, 8)) return false;
    const cxpalette::Palette& std = cxpalette::StandardPalette();
    out.SetPalette(std::vector<CxRGB>(std.begin(), std.end()));
    if (!cxreduce::Reduce(*this, out, errorDiffusion, cxparallel::ThreadsFor(uint64_t(m_width) * m_height))) {
        m_lastStatus = CxStatus::OutOfMemory;
        return false;
    }
    out.m_type = m_type;
    Swap(out);
    return true;
}
