// The reduction to the standard palette with the program's error diffusion, in two forms: a plain
// reference that follows the rule channel by channel, and the fast one DecreaseBpp and the GIF
// encoder use (three channels at once in 16-bit lanes, four rows at once in a skewed wavefront,
// groups of rows on several threads, the nearest colour from the palette's cell table). Both read
// a 24-bit picture and fill an 8-bit one of the same size; rows are visited from the bottom row
// up, as stored.
#pragma once

#include <emmintrin.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "buffer_pool.h"
#include "cximage.h"
#include "standard_cells.h"

namespace cxreduce {

void ReduceReference(const CxImage& src, CxImage& out, bool errorDiffusion);
// False when the working rows could not be had (`out` is then incomplete).
bool Reduce(const CxImage& src, CxImage& out, bool errorDiffusion, unsigned threads = 1);

// One diffusion, shared by the threads that call Work or WorkOne: groups of rows are taken in
// order, each following the one before as it goes.
class Diffusion {
public:
    // `minPos` chooses the nearest-entry search that needs SSE4.1 (tests try both). Throws
    // std::bad_alloc when its rows cannot be had.
    Diffusion(const CxImage& src, CxImage& out, bool minPos = cxpalette::HasMinPos());
    Diffusion(const Diffusion&) = delete;
    Diffusion& operator=(const Diffusion&) = delete;

    // A thread's own state while it takes part (what it recently looked up).
    struct Worker {
        std::array<uint32_t, 4096> memo{};  // colour << 8 | index; 0 is black -> 0
        bool useMemo = true;
        uint32_t groupsWithoutMemo = 0;
    };
    // At most kMaxThreads threads may take part at once, each with its own Worker.
    static constexpr uint32_t kMaxThreads = 4;
    // Takes the next group and diffuses it; false when none is left.
    bool WorkOne(Worker& worker);
    // Takes groups until none is left.
    void Work();

private:
    static constexpr uint32_t kRows = 4;
    // Row buffers are reused round a ring: at most one group per thread is in work, and the one
    // before the oldest is finished.
    static constexpr uint32_t kRingRows = kRows * (kMaxThreads + 2);
    struct Chain {
        int16_t* c;     // the row's working values (B, G, R, 0 per pixel)
        int16_t* n;     // the row after it, which takes its shares
        uint8_t* dst;
        __m128i right;  // the share for its next pixel
        __m128i win;    // the row after it at x - 1 and x, not yet final
    };
    int16_t* Row(uint32_t y);
    uint32_t WaitFor(uint32_t group, uint32_t pixels) const;
    void RunGroup(uint32_t group, Worker& worker);
    template <bool kMemo, bool kMinPos>
    uint32_t Step(Chain& ch, uint32_t x, Worker& worker) const;

    const CxImage& m_src;
    CxImage& m_out;
    const uint32_t m_width, m_height, m_groups;
    const size_t m_lanes;  // per row buffer: a spare pixel at each end takes shares that fall outside
    cxpool::Buffer m_ringStore;  // pooled: fresh pages are dear to touch
    int16_t* m_ring;
    alignas(16) int16_t m_pal[256][4];
    std::atomic<uint32_t> m_next{0};
    // Per group: pixels of its last row that are final; width + 1 once all its indices are written.
    std::unique_ptr<std::atomic<uint32_t>[]> m_progress;
    const bool m_minPos;  // the processor finds the nearest of eight lanes in one instruction
};

}  // namespace cxreduce
