// The standard palette, the nearest-colour rule and the reduction with the program's diffusion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "imagekit/bytes.h"
#include "imagekit/palette.h"
#include "imagekit/reduce.h"
#include "imagekit/standard_cells.h"
#include "imagekit/cximage.h"

using cxpalette::StandardPalette;

TEST(StandardPalette, EntriesFollowTheRule) {
    struct Case { int index; CxRGB rgb; };
    const Case cases[] = {
        {0, {0, 0, 0}},         {9, {166, 202, 240}},  {10, {255, 240, 212}}, {15, {255, 170, 37}},
        {16, {255, 170, 0}},    {17, {220, 146, 0}},   {21, {80, 50, 0}},     {40, {254, 0, 0}},
        {34, {255, 212, 212}},  {225, {80, 80, 0}},    {226, {242, 242, 242}}, {245, {14, 14, 14}},
        {246, {255, 251, 240}}, {249, {255, 0, 0}},    {255, {255, 255, 255}},
        {88, {170, 0, 255}},    {89, {146, 0, 220}},   {106, {212, 212, 255}}, {112, {0, 0, 254}},
        {117, {0, 0, 80}},      {136, {0, 170, 255}},  {137, {0, 146, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(StandardPalette()[c.index], c.rgb);
    }
}

TEST(Nearest, FastFinderAgreesWithThePlainScan) {
    const auto& fast = cxpalette::StandardNearest();
    auto check = [&](int r, int g, int b) {
        ASSERT_EQ(fast.Find(r, g, b), cxpalette::NearestIndexScan(StandardPalette(), r, g, b)) << r << "," << g << "," << b;
    };
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) check(r, g, b);
    // Cell borders, where a wrong candidate list would show first.
    for (int r = 0; r < 256; r += 8)
        for (int g = 0; g < 256; g += 8)
            for (int b = 0; b < 256; b += 8)
                for (int d : {0, 7}) check(std::min(r + d, 255), std::min(g + d, 255), std::min(b + d, 255));
    // Every palette colour maps to its own first occurrence.
    for (int i = 0; i < 256; ++i) {
        const CxRGB c = StandardPalette()[i];
        EXPECT_EQ(StandardPalette()[fast.Find(c.r, c.g, c.b)], c);
    }
    // Any other palette (a picture's own, as resampling uses), with repeated entries and
    // crowded cells where more than eight entries compete.
    cxpalette::Palette other{};
    uint32_t seed = 99;
    for (int i = 0; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t base = i < 64 ? uint8_t(100 + (seed >> 28)) : uint8_t(seed >> 24);
        other[size_t(i)] = {base, uint8_t(i < 64 ? base + (seed >> 29) : seed >> 16), uint8_t(i % 5 == 0 ? 7 : seed >> 8)};
    }
    cxpalette::NearestFinder finder(other);
    for (int r = 1; r < 256; r += 5)
        for (int g = 2; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5)
                ASSERT_EQ(finder.Find(r, g, b), cxpalette::NearestIndexScan(other, r, g, b)) << r << "," << g << "," << b;
}

namespace {

CxImage Solid(uint32_t w, uint32_t h, CxRGB c) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.GetRow(y) + x * 3;
            p[0] = c.b; p[1] = c.g; p[2] = c.r;
        }
    return img;
}

void Set(CxImage& img, uint32_t x, uint32_t yFromBottom, CxRGB c) {
    uint8_t* p = img.GetRow(yFromBottom) + x * 3;
    p[0] = c.b; p[1] = c.g; p[2] = c.r;
}

}  // namespace

TEST(Reduce, OutcomesBySolidColourAndDepth) {
    struct Case { CxRGB colour; uint8_t index; };
    const Case cases[] = {{{255, 255, 255}, 255}, {{0, 0, 0}, 0}, {{255, 0, 0}, 249}};
    for (const Case& c : cases) {
        CxImage img = Solid(5, 4, c.colour);
        ASSERT_TRUE(img.DecreaseBpp(8, true));
        EXPECT_EQ(img.GetBpp(), 8);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(img.GetPixelIndex(x, y), c.index);
    }
    CxImage one = Solid(1, 1, {100, 149, 237});
    ASSERT_TRUE(one.DecreaseBpp(8, true));
    EXPECT_EQ(one.GetPixelIndex(0, 0), cxpalette::NearestIndexScan(StandardPalette(), 100, 149, 237));

    CxImage eight;
    ASSERT_TRUE(eight.Create(2, 2, 8));
    std::vector<CxRGB> own(256, CxRGB{1, 2, 3});
    eight.SetPalette(own);
    eight.GetRow(0)[0] = 7;
    EXPECT_TRUE(eight.DecreaseBpp(8, true));  // kept as it is
    EXPECT_EQ(eight.GetPalette()[0], (CxRGB{1, 2, 3}));
    EXPECT_EQ(eight.GetPixelIndex(0, 0), 7);

    CxImage four;
    ASSERT_TRUE(four.Create(2, 2, 4));
    EXPECT_FALSE(four.DecreaseBpp(8, true));
    EXPECT_EQ(four.GetBpp(), 4);
    CxImage empty;
    EXPECT_FALSE(empty.DecreaseBpp(8, true));
}

// Worked by hand (rows counted from the bottom):
//  (0,0) 20,20,20: greys 26 (entry 244) and 14 (245) tie at 108 -> 244; error -6 each.
//        right gets 7*-6/16 = -2 (255,0,0 -> 253,0,0); (0,1) gets 4*-6/16 = -1; (1,1) gets -6/16 = 0.
//  (1,0) 253,0,0 -> 254,0,0 (entry 40, distance 1, nearer than 255,0,0 at 249); error -1,0,0: all shares 0.
//  (2,0) black -> 0.  (3,0) 250,250,250 -> 255; error -5: (2,1) gets 2*-5/16 = 0, (3,1) gets -20/16 = -1.
//  (0,1) 20,20,20 - 1 = 19,19,19 -> 14,14,14 (245); error +5: right gets 35/16 = 2 -> 130,130,130.
//  (1,1) 130 -> 248 (128);  (2,1) 128 -> 248;  (3,1) 127 -> 248.
// Without the upward flow (0,1) would have tied to 244: the top row shows the bottom row's error.
TEST(Reduce, HandCheckedDiffusion) {
    CxImage img = Solid(4, 2, {128, 128, 128});
    Set(img, 0, 0, {20, 20, 20});
    Set(img, 1, 0, {255, 0, 0});
    Set(img, 2, 0, {0, 0, 0});
    Set(img, 3, 0, {250, 250, 250});
    Set(img, 0, 1, {20, 20, 20});
    ASSERT_TRUE(img.DecreaseBpp(8, true));
    const uint8_t bottom[4] = {244, 40, 0, 255}, top[4] = {245, 248, 248, 248};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(img.GetPixelIndex(x, 0), bottom[x]) << x;
        EXPECT_EQ(img.GetPixelIndex(x, 1), top[x]) << x;
    }
}

TEST(Reduce, ErrorNeverFlowsDownward) {
    // Changing the top row must not change any index of the bottom row.
    CxImage a = Solid(6, 3, {90, 60, 30}), b = Solid(6, 3, {90, 60, 30});
    for (uint32_t x = 0; x < 6; ++x) Set(b, x, 2, {250, 10, 200});
    ASSERT_TRUE(a.DecreaseBpp(8, true));
    ASSERT_TRUE(b.DecreaseBpp(8, true));
    for (uint32_t x = 0; x < 6; ++x) {
        EXPECT_EQ(a.GetPixelIndex(x, 0), b.GetPixelIndex(x, 0));
        EXPECT_EQ(a.GetPixelIndex(x, 1), b.GetPixelIndex(x, 1));
    }
}

TEST(Reduce, FastReductionEqualsThePlainReference) {
    // Random pictures, smooth ramps and flat areas, with and without diffusion, odd sizes, on one
    // to four threads (groups of four rows; the last group short).
    std::mt19937 rng(11);
    for (auto size : {std::pair<uint32_t, uint32_t>{97, 61}, {1, 1}, {1, 40}, {40, 1}, {256, 3}, {2, 9}, {3, 23}, {333, 130}}) {
        CxImage src;
        ASSERT_TRUE(src.Create(size.first, size.second, 24));
        for (uint32_t y = 0; y < size.second; ++y)
            for (uint32_t x = 0; x < size.first * 3; ++x)
                src.GetRow(y)[x] = uint8_t(y % 3 == 0 ? rng() : y % 3 == 1 ? x * 2 + y : 200);
        CxImage ref;
        ASSERT_TRUE(ref.Create(size.first, size.second, 8));
        for (bool diffusion : {true, false}) {
            cxreduce::ReduceReference(src, ref, diffusion);
            for (unsigned threads : {1u, 2u, 4u}) {
                SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " diffusion " << diffusion
                                                << " threads " << threads);
                CxImage fast;
                ASSERT_TRUE(fast.Create(size.first, size.second, 8));
                cxreduce::Reduce(src, fast, diffusion, threads);
                ASSERT_EQ(0, memcmp(fast.GetBits(), ref.GetBits(), fast.GetSize()));
            }
            if (diffusion) {
                // The search for processors without SSE4.1, wherever the tests run.
                CxImage plain;
                ASSERT_TRUE(plain.Create(size.first, size.second, 8));
                cxreduce::Diffusion(src, plain, false).Work();
                ASSERT_EQ(0, memcmp(plain.GetBits(), ref.GetBits(), plain.GetSize()));
            }
        }
    }
}

TEST(Nearest, BuildTimeCellTableAgreesWithThePlainScan) {
    // The generator checked the whole cube when it was built; this checks the table the program
    // links, at cell borders and inside cells.
    for (int r = 0; r < 256; r += 5)
        for (int g = 1; g < 256; g += 3)
            for (int b = 0; b < 256; b += 7) {
                for (int d : {0, 1}) {
                    const int rr = std::min(r + d * 2, 255), gg = g, bb = std::min(b + d * 6, 255);
                    const uint8_t want = cxpalette::NearestIndexScan(StandardPalette(), rr, gg, bb);
                    ASSERT_EQ(cxpalette::StandardNearestIndex(rr, gg, bb), want) << rr << "," << gg << "," << bb;
                    if (cxpalette::HasMinPos()) {
                        const __m128i bgr = _mm_set_epi16(0, 0, 0, 0, 0, int16_t(rr), int16_t(gg), int16_t(bb));
                        ASSERT_EQ(cxpalette::StandardNearestIndex<true>(uint32_t((rr << 16) | (gg << 8) | bb), bgr), want);
                    }
                }
            }
    for (int i = 0; i < 256; ++i) {
        const CxRGB c = StandardPalette()[i];
        EXPECT_EQ(StandardPalette()[cxpalette::StandardNearestIndex(c.r, c.g, c.b)], c);
    }
}

TEST(Reduce, WidenedRowsHoldEachPixelInFourLanes) {
    // Every row length around the four-pixel steps and their tail, into both lane types, with
    // guard lanes after the row left untouched.
    std::vector<uint8_t> src(1925 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + 11);
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 11u, 13u, 1920u, 1921u, 1925u}) {
        std::vector<int16_t> wide(size_t(n) * 4 + 8, -7);
        std::vector<uint8_t> narrow(size_t(n) * 4 + 8, 0xEE);
        cxbytes::WidenRow(src.data(), n, wide.data());
        cxbytes::WidenRow(src.data(), n, narrow.data());
        for (uint32_t x = 0; x < n; ++x)
            for (int c = 0; c < 4; ++c) {
                const int want = c < 3 ? src[x * 3 + c] : 0;
                ASSERT_EQ(wide[x * 4 + c], want) << n << " pixels, pixel " << x << " lane " << c;
                ASSERT_EQ(narrow[x * 4 + c], want) << n << " pixels, pixel " << x << " lane " << c;
            }
        for (size_t k = size_t(n) * 4; k < wide.size(); ++k) {
            ASSERT_EQ(wide[k], -7) << n;
            ASSERT_EQ(narrow[k], 0xEE) << n;
        }
    }
}
