// Screen pixels of every TrueColor layout (depth 16, 24, 30, 32; both byte orders) become the right
// blue, green, red bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "platform/x11/pixel_format.h"

using vxplat::x11::PixelFormat;
using vxplat::x11::ToBgr;

TEST(PixelFormat, LayoutsTable) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<uint8_t> pixel;  // one pixel as the server stores it
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {"depth 24 in 32, LSB, X byte set", {32, 0xFF0000, 0xFF00, 0xFF, false}, {0x30, 0x20, 0x10, 0xAB}, 0x30, 0x20, 0x10},
        {"depth 24 in 32, MSB", {32, 0xFF0000, 0xFF00, 0xFF, true}, {0xAB, 0x10, 0x20, 0x30}, 0x30, 0x20, 0x10},
        {"depth 24 packed", {24, 0xFF0000, 0xFF00, 0xFF, false}, {0x30, 0x20, 0x10}, 0x30, 0x20, 0x10},
        {"depth 16, 5-6-5: white", {16, 0xF800, 0x07E0, 0x001F, false}, {0xFF, 0xFF}, 255, 255, 255},
        {"depth 16, 5-6-5: pure red", {16, 0xF800, 0x07E0, 0x001F, false}, {0x00, 0xF8}, 0, 0, 255},
        {"depth 16, 5-6-5: mid green", {16, 0xF800, 0x07E0, 0x001F, false}, {0x00, 0x04}, 0, 130, 0},  // 32/63
        {"depth 30, 10-10-10", {32, 0x3FF00000, 0xFFC00, 0x3FF, false}, {0xFF, 0x03, 0x00, 0x20}, 255, 0, 128},  // r 512/1023
        {"BGR order", {32, 0xFF, 0xFF00, 0xFF0000, false}, {0x10, 0x20, 0x30, 0}, 0x30, 0x20, 0x10},
    };
    for (const Case& c : cases) {
        uint8_t out[3] = {1, 1, 1};
        ToBgr(c.format, c.pixel.data(), 1, out);
        EXPECT_EQ(out[0], c.b) << c.name;
        EXPECT_EQ(out[1], c.g) << c.name;
        EXPECT_EQ(out[2], c.r) << c.name;
    }
}

TEST(PixelFormat, ARowOfTheCommonLayoutEndsAtItsLastPixel) {
    // Whole rows go four bytes at a time; the byte after the row stays untouched.
    const uint8_t row[] = {1, 2, 3, 0xAA, 4, 5, 6, 0xBB, 7, 8, 9, 0xCC, 10, 11, 12, 0xDD, 13, 14, 15, 0xEE};
    uint8_t out[16];
    std::fill(std::begin(out), std::end(out), uint8_t(0x77));
    ToBgr({32, 0xFF0000, 0xFF00, 0xFF, false}, row, 5, out);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], i + 1) << i;
    EXPECT_EQ(out[15], 0x77);
}
