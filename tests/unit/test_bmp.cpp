// BMP: byte layout of what we write, round trips, the variants we read and malformed files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "imagekit/codecs.h"
#include "imagekit/cximage.h"

namespace {

// 3 x 2, every pixel different, so flips and channel swaps show. Top row first, as R,G,B.
const CxRGB kTop[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
const CxRGB kBottom[3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// Row 0 is the picture's bottom row and a pixel's bytes lie B, G, R, so red, kTop[0], is stored as
// 0, 0, 255 at the start of GetRow(1). EXPECT_TRUE is used because gtest's ASSERT macros do not
// compile in a function that returns a value.
CxImage Asymmetric24() {
    CxImage img;
    EXPECT_TRUE(img.Create(3, 2, 24));
    for (int x = 0; x < 3; ++x) {
        uint8_t* bottom = img.GetRow(0) + x * 3;
        uint8_t* top = img.GetRow(1) + x * 3;
        bottom[0] = kBottom[x].b; bottom[1] = kBottom[x].g; bottom[2] = kBottom[x].r;
        top[0] = kTop[x].b; top[1] = kTop[x].g; top[2] = kTop[x].r;
    }
    return img;
}

// Low byte first, whatever the machine's own order: 100000 (0x186A0) gives A0 86 01 00. A negative
// number cast to uint32_t keeps its two's complement bits, so -2 gives FE FF FF FF.
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Builds a BMP file by hand: header fields, optional palette, raw pixel bytes.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, uint16_t bpp, uint32_t compression,
                             const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                             uint32_t colorsUsed = 0) {
    std::vector<uint8_t> f = {'B', 'M'};
    auto add = [&](const std::vector<uint8_t>& v) { f.insert(f.end(), v.begin(), v.end()); };
    // Pixels start after the 14-byte file header, the 40-byte info header and `extra`, which holds
    // a palette or bit masks: an 8-byte palette gives 62. The caller pads each pixel row to 4
    // bytes; nothing is padded here.
    uint32_t offset = 14 + 40 + uint32_t(extra.size());
    add(Le32(offset + uint32_t(pixels.size())));
    add(Le32(0));
    add(Le32(offset));
    add(Le32(40));
    add(Le32(uint32_t(w)));
    // The sign carries the row order: a positive height means the bottom row is stored first, a
    // negative one the top row.
    add(Le32(uint32_t(h)));
    f.push_back(1); f.push_back(0);
    // Only the low byte of the depth is written, which is enough for the depths up to 32 used
    // here.
    f.push_back(uint8_t(bpp)); f.push_back(0);
    add(Le32(compression));
    add(Le32(uint32_t(pixels.size())));
    add(Le32(3780)); add(Le32(3780));
    // Zero colours used stands for the full table of the depth, 16 entries at 4 bits, so a
    // two-entry palette at 8 bits must pass 2.
    add(Le32(colorsUsed)); add(Le32(0));
    add(extra);
    add(pixels);
    return f;
}

}  // namespace

TEST(Bmp, Writes24BitLayoutByteForByte) {
    std::vector<uint8_t> out;
    ASSERT_EQ(Asymmetric24().Encode(out, CXIMAGE_FORMAT_BMP), CxStatus::Ok);
    const std::vector<uint8_t> expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,           // file header: size 54 + 2 * 12
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,          // info header
        0, 0, 0, 0, 24, 0, 0, 0, 0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        30, 20, 10, 60, 50, 40, 90, 80, 70, 0, 0, 0,               // bottom row first, B G R, padded
        0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(out, expected);
}

TEST(Bmp, Writes8BitWithPalette) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 1, 8));
    std::vector<CxRGB> pal(256);
    pal[1] = {1, 2, 3};
    pal[255] = {250, 251, 252};
    img.SetPalette(pal);
    img.GetRow(0)[0] = 1;
    img.GetRow(0)[1] = 255;
    std::vector<uint8_t> out;
    ASSERT_EQ(img.Encode(out, CXIMAGE_FORMAT_BMP), CxStatus::Ok);
    // The palette takes 256 entries of 4 bytes, and the single row of 2 index bytes is padded to
    // 4, 1082 bytes in total.
    ASSERT_EQ(out.size(), 14u + 40 + 1024 + 4);
    EXPECT_EQ(out[10], 0x36); EXPECT_EQ(out[11], 0x04);        // offset 1078
    EXPECT_EQ(out[28], 8);                                      // bits per pixel
    EXPECT_EQ(out[46], 0); EXPECT_EQ(out[47], 1);               // colours used 256
    // Palette entry n starts at 54 + 4 * n and is stored B, G, R, 0, so entry 1, {1, 2, 3}, reads
    // 3, 2, 1, 0 from byte 58.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 58, out.begin() + 62), (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54 + 1020, out.begin() + 54 + 1024), (std::vector<uint8_t>{252, 251, 250, 0}));
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), (std::vector<uint8_t>{1, 255, 0, 0}));
}

TEST(Bmp, RoundTripThroughAFileKeepsEveryPixel) {
    // The process id keeps test runs that share the temporary folder from overwriting each other's
    // file.
    const std::string name = testing::TempDir() + "vantix_roundtrip_" + std::to_string(::getpid()) + ".bmp";
    CxImage src = Asymmetric24();
    ASSERT_TRUE(src.Save(name, CXIMAGE_FORMAT_BMP));
    CxImage back;
    ASSERT_TRUE(back.Load(name, CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(back.GetWidth(), 3u);
    EXPECT_EQ(back.GetHeight(), 2u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixelColor(x, y), src.GetPixelColor(x, y));
    std::remove(name.c_str());
}

TEST(Bmp, ReadsTheVariantsUsersHave) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        CxRGB topLeft, bottomRight;
        uint16_t bpp;
    };
    // 2 x 2 pictures; pixel bytes are given as stored in the file.
    std::vector<uint8_t> pal2 = {0, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> pal16(64, 0);
    pal16[4 * 3 + 2] = 200;  // entry 3: red 200
    // Three little-endian masks, red 0xF800, green 0x07E0 and blue 0x001F, stand where a palette
    // would.
    std::vector<uint8_t> masks565 = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    // In "24 bottom-up" the second stored row is the top one, so its first bytes 7, 8, 9 give the
    // top left colour {9, 8, 7}; with height -2 the first row is on top and gives {3, 2, 1}. In "4
    // palette" both checked pixels are index 0, and reading the two halves of a byte in the wrong
    // order would give entry 3, red 200, instead.
    const Case cases[] = {
        {"24 bottom-up", MakeBmp(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         {9, 8, 7}, {6, 5, 4}, 24},
        {"24 top-down", MakeBmp(2, -2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         {3, 2, 1}, {12, 11, 10}, 24},
        {"32 BGRX", MakeBmp(2, 2, 32, 0, {}, {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99}),
         {9, 8, 7}, {6, 5, 4}, 24},
        {"16 555", MakeBmp(2, 2, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00, 0, 0, 0xE0, 0x03}),
         {0, 0, 0}, {0, 0, 255}, 24},
        {"16 565 bitfields", MakeBmp(2, 2, 16, 3, masks565, {0x00, 0xF8, 0xE0, 0x07, 0, 0, 0x1F, 0x00}),
         {0, 0, 0}, {0, 255, 0}, 24},
        {"8 palette", MakeBmp(2, 2, 8, 0, pal2, {0, 1, 0, 0, 1, 0, 0, 0}, 2), {255, 255, 255}, {255, 255, 255}, 8},
        {"4 palette", MakeBmp(2, 2, 4, 0, pal16, {0x30, 0, 0, 0, 0x03, 0, 0, 0}), {0, 0, 0}, {0, 0, 0}, 4},
        {"1 palette", MakeBmp(2, 2, 1, 0, pal2, {0x40, 0, 0, 0, 0x80, 0, 0, 0}), {255, 255, 255}, {255, 255, 255}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        ASSERT_TRUE(img.Decode(c.file.data(), c.file.size(), CXIMAGE_FORMAT_BMP)) << toString(img.GetLastStatus());
        // Depths of 16 and 32 bits are expected to arrive as 24; palette pictures keep their own
        // depth.
        EXPECT_EQ(img.GetBpp(), c.bpp);
        // GetPixelColor counts y from the bottom, so in these two-row pictures y = 1 is the top
        // row.
        EXPECT_EQ(img.GetPixelColor(0, 1), c.topLeft);
        EXPECT_EQ(img.GetPixelColor(1, 0), c.bottomRight);
    }
}

TEST(Bmp, MalformedFilesFailAndLeaveThePictureAlone) {
    // Two rows of 6 pixel bytes and 2 padding bytes, 70 bytes as a file. The last byte is padding,
    // so "truncated pixels" demands a refusal even when no colour is lost.
    std::vector<uint8_t> good = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 7));
    // Overwrites bytes of a copy in place without growing it, so `at` plus the patch must stay
    // within the 70 bytes. The offsets used below are 10 pixel offset, 14 header size, 18 width,
    // 22 height, 26 planes, 28 depth and 30 compression.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> f = good;
        std::copy(bytes.begin(), bytes.end(), f.begin() + long(at));
        return f;
    };
    struct Case { const char* name; std::vector<uint8_t> file; };
    const Case cases[] = {
        {"empty", {}},
        {"signature only", {'B', 'M'}},
        {"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"offset past the end", with(10, Le32(100000))},
        {"offset inside the header", with(10, Le32(20))},
        {"zero width", with(18, Le32(0))},
        {"negative width", with(18, Le32(uint32_t(-5)))},
        {"zero height", with(22, Le32(0))},
        {"huge size, small file", with(18, Le32(0x7FFFFFFF))},
        {"huge height top-down", with(22, Le32(0x80000000u))},
        {"planes 2", with(26, {2, 0})},
        {"bpp 7", with(28, {7, 0})},
        {"RLE8", with(30, Le32(1))},
        {"header size 13", with(14, Le32(13))},
        {"palette bigger than the depth", MakeBmp(1, 1, 1, 0, std::vector<uint8_t>(12, 0), {0, 0, 0, 0}, 3)},
        {"not a BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
    };
    CxImage img;
    // The same picture goes through every case without being reloaded, so a failed Decode that
    // touched it would show in that case's size and colour checks.
    ASSERT_TRUE(img.Decode(good.data(), good.size(), CXIMAGE_FORMAT_BMP));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(img.Decode(c.file.data(), c.file.size(), CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(img.GetWidth(), 2u);
        EXPECT_EQ(img.GetPixelColor(1, 1), (CxRGB{7, 7, 7}));
    }
}

TEST(Decoders, CrashersStayFixedWithoutLargeAllocations) {
    // Files that once broke a reader (or made it take a gigabyte): each fails, in a child process
    // whose peak memory shows that nothing large was allocated for it.
    const std::string dir = FIXTURES_DIR "/crashers/";
    DIR* d = opendir(dir.c_str());
    // Stops the test here, since readdir below needs an open directory.
    ASSERT_TRUE(d) << "missing fixtures";
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // Without a minimum count, an empty folder would let the loop run zero times and the test
    // pass.
    ASSERT_GE(names.size(), 4u);
    rusage self{};
    // The baseline is this process's own peak, because a forked child starts out with its parent's
    // memory.
    getrusage(RUSAGE_SELF, &self);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::ifstream in(dir + name, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        const pid_t child = fork();
        // A failed fork returns -1, and wait4 with -1 would wait for any child instead of a
        // particular one.
        ASSERT_GE(child, 0);
        if (child == 0) {
            CxImage img;
            // Exit code 0 means the file was refused and 1 that it decoded. _exit skips the exit
            // handlers and stream buffers copied from the parent, which would otherwise run or be
            // flushed twice.
            _exit(img.Decode(data.data(), data.size(), CXIMAGE_FORMAT_UNKNOWN) ? 1 : 0);
        }
        int status = 0;
        rusage ru{};
        // wait4 hands back the usage of this one child, so each file's peak is judged apart from
        // the others.
        ASSERT_EQ(wait4(child, &status, 0, &ru), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "decoded, or crashed";
        // On Linux ru_maxrss counts KiB, so the limit is 64 MiB above the baseline.
        EXPECT_LT(ru.ru_maxrss - self.ru_maxrss, 64 * 1024) << "KiB more than the test process";
    }
}

TEST(Bmp, SaveOfAnEmptyPictureLeavesTheFileAlone) {
    const std::string name = testing::TempDir() + "vantix_keep_" + std::to_string(::getpid()) + ".bmp";
    { std::ofstream(name) << "precious"; }
    CxImage empty;
    EXPECT_FALSE(empty.Save(name, CXIMAGE_FORMAT_BMP));
    std::ifstream in(name);
    std::string text;
    in >> text;
    // A Save that opened the file for writing before finding that it had no picture would have
    // emptied it, and the text would be missing.
    EXPECT_EQ(text, "precious");
    std::remove(name.c_str());
}

TEST(Bmp, SaveIntoAMissingFolderFailsCleanly) {
    // The picture itself can be encoded, as the byte layout test shows, so the failure has to come
    // from the path.
    EXPECT_FALSE(Asymmetric24().Save("/nonexistent-folder/x.bmp", CXIMAGE_FORMAT_BMP));
}

TEST(Bmp, CropKeepsColumnsAndRowsCountedFromTheTop) {
    CxImage img = Asymmetric24();
    // The arguments are left, top, right and bottom, with right and bottom left out of the result:
    // columns 1 and 2 of the top row remain, 2 x 1 pixels.
    ASSERT_TRUE(img.Crop(1, 0, 3, 1));
    ASSERT_EQ(img.GetWidth(), 2u);
    ASSERT_EQ(img.GetHeight(), 1u);
    EXPECT_EQ(img.GetPixelColor(0, 0), kTop[1]);
    EXPECT_EQ(img.GetPixelColor(1, 0), kTop[2]);
    CxImage same = Asymmetric24();
    EXPECT_FALSE(same.Crop(3, 0, 3, 2));  // empty rectangle: unchanged
    EXPECT_EQ(same.GetWidth(), 3u);
}
