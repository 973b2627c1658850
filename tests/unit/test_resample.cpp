// Resample: hand-worked fixtures for both paths, the outcomes by size, and the fast kernels held
// equal to the plain reference ones.
#include <gtest/gtest.h>

#include <random>

#include "imagekit/palette.h"
#include "imagekit/resample.h"
#include "imagekit/cximage.h"

namespace {

// A grey 24-bit picture from values given bottom row first.
CxImage Grey(uint32_t w, uint32_t h, std::initializer_list<int> valuesBottomUp) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    auto it = valuesBottomUp.begin();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x, ++it) {
            uint8_t* p = img.GetRow(y) + x * 3;
            p[0] = p[1] = p[2] = uint8_t(*it);
        }
    return img;
}

std::vector<int> Values(const CxImage& img) {
    std::vector<int> v;
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
        for (uint32_t x = 0; x < img.GetWidth(); ++x) v.push_back(img.GetPixelColor(x, y).g);
    return v;
}

CxImage Random24(uint32_t w, uint32_t h, unsigned seed) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w * 3; ++x) img.GetRow(y)[x] = uint8_t(rng());
    return img;
}

}  // namespace

TEST(Resample, HandWorkedFixtures) {
    struct Case {
        const char* name;
        CxImage src;
        int w, h;
        std::vector<int> expected;  // bottom row first
    };
    const Case cases[] = {
        // Scale 2 both ways: each block of four averaged, divisor 4000, truncated (47 / 4 -> 11).
        {"4x4 to 2x2 area", Grey(4, 4, {10, 11, 100, 100, 12, 14, 100, 101, 0, 0, 255, 255, 0, 1, 255, 255}), 2, 2,
         {11, 100, 0, 255}},
        // Scale 1.5 both ways, divisor 2250: destination (0,0) takes source (0,0) whole (1000),
        // (1,0) and (0,1) half (500) and (1,1) a quarter (250):
        // (50*1000 + 80*500 + 110*500 + 200*250) / 2250 = 195000 / 2250 = 86. Likewise
        // (1,0): (80*500 + 200*250) / 2250 = 40; (0,1): (110*500 + 200*250) / 2250 = 46;
        // (1,1): 200*250 / 2250 = 22.
        {"3x3 to 2x2 area", Grey(3, 3, {50, 80, 0, 110, 200, 0, 0, 0, 0}), 2, 2, {86, 40, 46, 22}},
        // Scale 0.5: samples at 0, 0.5, 1 (clamped next), 1.5 (clamped): a, (a+b)/2, b, b per axis.
        {"2x2 to 4x4 bilinear", Grey(2, 2, {10, 21, 30, 41}), 4, 4,
         {10, 15, 21, 21, 20, 25, 31, 31, 30, 35, 41, 41, 30, 35, 41, 41}},
        // Narrower but not lower: bilinear at scale 1.5: 10, then (20 + 31) / 2 = 25.5 -> 25.
        {"3x1 to 2x1 bilinear", Grey(3, 1, {10, 20, 31}), 2, 1, {10, 25}},
        // One pixel wide, half as high: rows 0 and 2 are sampled.
        {"1x4 to 1x2", Grey(1, 4, {5, 6, 7, 8}), 1, 2, {5, 7}},
        {"1x2 to 3x2", Grey(1, 2, {5, 9}), 3, 2, {5, 5, 5, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img = c.src;
        ASSERT_TRUE(img.Resample(c.w, c.h, 0));
        ASSERT_EQ(img.GetWidth(), uint32_t(c.w));
        ASSERT_EQ(img.GetHeight(), uint32_t(c.h));
        EXPECT_EQ(Values(img), c.expected);
    }
}

TEST(Resample, PalettePictureInterpolatesColourAndMapsToItsPalette) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 1, 8));
    const auto& std = cxpalette::StandardPalette();
    img.SetPalette(std::vector<CxRGB>(std.begin(), std.end()));
    img.GetRow(0)[0] = 255;  // white
    img.GetRow(0)[1] = 0;    // black
    ASSERT_TRUE(img.Resample(3, 1, 0));
    EXPECT_EQ(img.GetBpp(), 8);
    // Middle sample at 2/3: about 85 grey, nearest standard entry 239 (86, 86, 86).
    EXPECT_EQ(img.GetPixelIndex(0, 0), 255);
    EXPECT_EQ(img.GetPixelIndex(1, 0), 239);
    EXPECT_EQ(img.GetPixelIndex(2, 0), 0);
}

TEST(Resample, OutcomesBySize) {
    CxImage img = Grey(2, 2, {1, 2, 3, 4});
    EXPECT_TRUE(img.Resample(2, 2, 0));  // same size: unchanged and true
    EXPECT_EQ(Values(img), (std::vector<int>{1, 2, 3, 4}));
    for (auto wh : {std::pair{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0, 0}}) {
        EXPECT_FALSE(img.Resample(wh.first, wh.second, 0));
        EXPECT_EQ(img.GetWidth(), 2u);
        EXPECT_EQ(Values(img), (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_FALSE(img.Resample(2000000000, 2000000000, 0));  // would not fit in memory
    CxImage empty;
    EXPECT_FALSE(empty.Resample(3, 3, 0));
}

TEST(Resample, FastKernelsEqualTheReference) {
    const std::pair<uint32_t, uint32_t> sources[] = {{97, 61}, {1, 40}, {40, 1}, {256, 128}};
    const std::pair<uint32_t, uint32_t> targets[] = {{48, 30}, {35, 22}, {1, 1}, {96, 60}, {150, 90}, {13, 200},
                                                     {300, 7}, {230, 115}, {87, 55}, {25, 13}, {9, 6}, {170, 40}};
    unsigned seed = 1;
    for (auto s : sources) {
        CxImage src = Random24(s.first, s.second, seed++);
        for (auto t : targets) {
            SCOPED_TRACE(testing::Message() << s.first << "x" << s.second << " -> " << t.first << "x" << t.second);
            CxImage fast, ref;
            ASSERT_TRUE(cxresample::Bilinear(src, fast, t.first, t.second));
            ASSERT_TRUE(cxresample::BilinearReference(src, ref, t.first, t.second));
            ASSERT_EQ(0, memcmp(fast.GetBits(), ref.GetBits(), fast.GetSize()));
            if (t.first < s.first && t.second < s.second) {
                ASSERT_TRUE(cxresample::AreaAverage(src, fast, t.first, t.second));
                ASSERT_TRUE(cxresample::AreaAverageReference(src, ref, t.first, t.second));
                ASSERT_EQ(0, memcmp(fast.GetBits(), ref.GetBits(), fast.GetSize()));
            }
        }
    }
    // Pictures large enough to share their rows out over threads, blocks of rows cut anywhere.
    CxImage big = Random24(1001, 600, seed++);
    for (auto t : {std::pair<uint32_t, uint32_t>{670, 402}, {901, 541}, {333, 17}, {1000, 599}}) {
        SCOPED_TRACE(testing::Message() << "1001x600 -> " << t.first << "x" << t.second);
        CxImage fast, ref;
        ASSERT_TRUE(cxresample::AreaAverage(big, fast, t.first, t.second));
        ASSERT_TRUE(cxresample::AreaAverageReference(big, ref, t.first, t.second));
        ASSERT_EQ(0, memcmp(fast.GetBits(), ref.GetBits(), fast.GetSize()));
    }
    // A real 1920 x 1080 screen at the benchmark's ratios.
    CxImage screen;
    if (screen.Load(BENCH_DATA_DIR "/screen_1920x1080.png", CXIMAGE_FORMAT_PNG))
        for (auto t : {std::pair<uint32_t, uint32_t>{1286, 723}, {1728, 972}, {192, 108}}) {
            SCOPED_TRACE(testing::Message() << "screen -> " << t.first << "x" << t.second);
            CxImage fast, ref;
            ASSERT_TRUE(cxresample::AreaAverage(screen, fast, t.first, t.second));
            ASSERT_TRUE(cxresample::AreaAverageReference(screen, ref, t.first, t.second));
            ASSERT_EQ(0, memcmp(fast.GetBits(), ref.GetBits(), fast.GetSize()));
        }
}
