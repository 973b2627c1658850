// GIF, PNG and JPEG: our GIF bytes exactly; every format checked by independent decoders and tools.
#include <gif_lib.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "imagekit/codecs.h"
#include "imagekit/palette.h"
#include "imagekit/reduce.h"
#include "imagekit/png_filter.h"
#include "imagekit/cximage.h"

namespace {

std::string RunCommand(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Per process: several test runs may share the temporary folder at once.
std::string Temp(const std::string& name) {
    return testing::TempDir() + "vantix_codec_" + std::to_string(::getpid()) + "_" + name;
}

void WriteFile(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture with smooth areas, edges and noise, large enough to pass 4095 LZW codes many times.
CxImage Busy24(uint32_t w, uint32_t h) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.GetRow(y) + x * 3;
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t((y / 8) % 2 ? 200 : 30);
            p[2] = uint8_t(rng() & 0xFF);
        }
    return img;
}

// Decodes a GIF with giflib and returns its indices top row first, and its global palette.
bool GiflibDecode(const std::string& file, std::vector<uint8_t>& indices, std::vector<CxRGB>& palette, int& w, int& h) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &err);
    if (!gif) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap;
    if (ok) {
        w = gif->SavedImages[0].ImageDesc.Width;
        h = gif->SavedImages[0].ImageDesc.Height;
        indices.assign(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + w * h);
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType& c = gif->SColorMap->Colors[i];
            palette.push_back({c.Red, c.Green, c.Blue});
        }
    }
    DGifCloseFile(gif, &err);
    return ok;
}

}  // namespace

TEST(Gif, SmallPictureByteForByte) {
    CxImage img;
    ASSERT_TRUE(img.Create(2, 2, 8));
    const auto& std = cxpalette::StandardPalette();
    img.SetPalette(std::vector<CxRGB>(std.begin(), std.end()));
    img.GetRow(1)[0] = 1;  // top row: 1, 2
    img.GetRow(1)[1] = 2;
    img.GetRow(0)[0] = 3;  // bottom row: 3, 4
    img.GetRow(0)[1] = 4;
    std::vector<uint8_t> out;
    ASSERT_EQ(img.Encode(out, CXIMAGE_FORMAT_GIF), CxStatus::Ok);
    std::vector<uint8_t> expected = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0xE7, 0, 0};
    for (const CxRGB& c : std) expected.insert(expected.end(), {c.r, c.g, c.b});
    expected.insert(expected.end(), {0x21, 0xF9, 4, 0, 0, 0, 0xFF, 0});         // graphic control
    expected.insert(expected.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0});        // image descriptor
    // Codes 256 (clear), 1, 2, 3, 4, 257 (end) at 9 bits, least significant bit first.
    expected.insert(expected.end(), {8, 7, 0, 3, 8, 24, 64, 32, 32, 0, 0x3B});
    EXPECT_EQ(out, expected);
}

namespace {

// The layout of a GIF's image data as a decoder walks it: the sub-blocks' sizes, and the LZW
// stream's codes, whose width follows from their count since the last clear code.
struct GifStream {
    std::vector<size_t> blocks;
    size_t codes = 0, clears = 0;
    bool clearsOnlyWhenFull = true, endLast = false;
};

GifStream WalkGifStream(const std::vector<uint8_t>& file) {
    GifStream s;
    size_t at = 13 + 768 + 8 + 10;  // header, global table, graphic control, image descriptor
    EXPECT_EQ(file.at(at), 8) << "LZW minimum code size";
    std::vector<uint8_t> data;
    for (++at; at < file.size() && file[at] != 0; at += 1 + file[at]) {
        s.blocks.push_back(file[at]);
        data.insert(data.end(), file.begin() + long(at) + 1, file.begin() + long(at) + 1 + file[at]);
    }
    EXPECT_EQ(at + 2, file.size()) << "terminator and trailer";
    EXPECT_EQ(file.back(), 0x3B);
    uint64_t bit = 0, sinceClear = 0;
    bool started = false;
    while (bit + 9 <= data.size() * 8) {
        const uint64_t i = sinceClear + 1;
        const int width = started ? 9 + (i > 255) + (i > 767) + (i > 1791) : 9;
        if (bit + uint64_t(width) > data.size() * 8) break;
        uint32_t code = 0;
        for (int k = 0; k < width; ++k, ++bit) code |= uint32_t((data[bit / 8] >> (bit % 8)) & 1) << k;
        ++s.codes;
        if (code == 256) {
            // The first code, or the table has just taken code 4095 (3838 codes since the last clear).
            if (started && sinceClear != 3838) s.clearsOnlyWhenFull = false;
            ++s.clears;
            started = true;
            sinceClear = 0;
        } else if (code == 257) {
            s.endLast = data.size() - (bit + 7) / 8 == 0;
            break;
        } else {
            ++sinceClear;
        }
    }
    return s;
}

CxImage Uniform24(uint32_t w, uint32_t h, uint8_t value) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y) std::memset(img.GetRow(y), value, size_t(w) * 3);
    return img;
}

}  // namespace

TEST(Gif, FastWriterEqualsThePlainOneAndEveryFileReadsBack) {
    // The fast writer (reduction on several threads, one LZW stream) must give the plain writer's
    // bytes; both must lay out the stream as GIF readers expect, and giflib and our own decoder
    // must read it back. The tall uniform pictures once came out corrupt.
    struct Case {
        const char* name;
        CxImage image;
        bool fillsTable;  // the stream passes 4095 codes at least once
    };
    std::vector<Case> cases;
    cases.push_back({"1x1", Busy24(1, 1), false});
    cases.push_back({"1x300", Busy24(1, 300), false});
    cases.push_back({"257x3", Busy24(257, 3), false});
    cases.push_back({"301x37", Busy24(301, 37), true});
    cases.push_back({"640x480 busy", Busy24(640, 480), true});
    cases.push_back({"8x65000 white", Uniform24(8, 65000, 255), false});
    cases.push_back({"8x65057 grey", Uniform24(8, 65057, 0x80), false});
    for (const char* bench : {"screen_1920x1080.png", "photo_1920x1080.png"}) {
        CxImage img;
        if (img.Load(std::string(BENCH_DATA_DIR "/") + bench, CXIMAGE_FORMAT_PNG)) cases.push_back({bench, img, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t w = c.image.GetWidth(), h = c.image.GetHeight();
        std::vector<uint8_t> plain;
        ASSERT_EQ(cxcodec::EncodeGifReference(c.image, plain), CxStatus::Ok);
        for (unsigned threads : {1u, 2u, 4u}) {
            std::vector<uint8_t> fast;
            ASSERT_EQ(cxcodec::EncodeGif(c.image, fast, threads), CxStatus::Ok);
            ASSERT_TRUE(fast == plain) << "on " << threads << " threads: " << fast.size() << " vs " << plain.size() << " bytes";
        }
        const GifStream s = WalkGifStream(plain);
        for (size_t i = 0; i + 1 < s.blocks.size(); ++i) ASSERT_EQ(s.blocks[i], 254u) << "sub-block " << i;
        EXPECT_LE(s.blocks.back(), 254u);
        EXPECT_TRUE(s.clearsOnlyWhenFull);
        EXPECT_TRUE(s.endLast);
        EXPECT_EQ(s.clears > 1, c.fillsTable);

        CxImage reduced;
        ASSERT_TRUE(reduced.Create(w, h, 8));
        cxreduce::ReduceReference(c.image, reduced, true);
        const std::string file = Temp("big.gif");
        WriteFile(file, plain);
        std::vector<uint8_t> idx;
        std::vector<CxRGB> pal;
        int gw = 0, gh = 0;
        ASSERT_TRUE(GiflibDecode(file, idx, pal, gw, gh));
        ASSERT_EQ(uint32_t(gw), w);
        ASSERT_EQ(uint32_t(gh), h);
        ASSERT_EQ(pal.size(), 256u);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(pal[i], cxpalette::StandardPalette()[i]);
        size_t mismatches = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) mismatches += idx[size_t(y) * w + x] != reduced.GetRow(h - 1 - y)[x];
        EXPECT_EQ(mismatches, 0u);
        CxImage back;
        ASSERT_TRUE(back.Load(file, CXIMAGE_FORMAT_UNKNOWN));
        EXPECT_EQ(back.GetType(), CXIMAGE_FORMAT_GIF);
        mismatches = 0;
        for (uint32_t y = 0; y < h; ++y) mismatches += std::memcmp(back.GetRow(y), reduced.GetRow(y), w) != 0;
        EXPECT_EQ(mismatches, 0u);
        std::remove(file.c_str());
    }
}

TEST(PngWithTools, WrittenAsRgbWithBackgroundAndDensityAndExactPixels) {
    CxImage img = Busy24(123, 45);
    const std::string file = Temp("x.png");
    ASSERT_TRUE(img.Save(file, CXIMAGE_FORMAT_PNG));
    const std::string check = RunCommand("pngcheck -v " + file + " 2>&1");
    EXPECT_NE(check.find("123 x 45 image, 24-bit RGB, non-interlaced"), std::string::npos) << check;
    EXPECT_NE(check.find("red = 0x00ff, green = 0x00ff, blue = 0x00ff"), std::string::npos) << check;
    EXPECT_NE(check.find("3780x3780 pixels/meter"), std::string::npos) << check;
    EXPECT_NE(check.find("No errors"), std::string::npos) << check;
    // ImageMagick decodes the pixels exactly.
    const std::string rgb = RunCommand("convert " + file + " rgb:-");
    ASSERT_EQ(rgb.size(), 123u * 45 * 3);
    for (uint32_t y = 0; y < 45; ++y)
        for (uint32_t x = 0; x < 123; ++x) {
            const CxRGB c = img.GetPixelColor(x, 44 - y);
            const size_t i = (size_t(y) * 123 + x) * 3;
            ASSERT_EQ(CxRGB({uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])}), c) << x << "," << y;
        }
    CxImage back;
    ASSERT_TRUE(back.Load(file, CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(back.GetPixelColor(5, 6), img.GetPixelColor(5, 6));
    std::remove(file.c_str());
}

TEST(Png, VectorRowFilterEqualsThePlainOne) {
    std::mt19937 rng(3);
    for (size_t n : {3, 6, 15, 16, 18, 45, 48, 5760, 5763}) {
        for (int kind = 0; kind < 3; ++kind) {  // noise, smooth ramps, flat with edges
            std::vector<uint8_t> rows(2 * (n + 16), 0);
            uint8_t* prev = rows.data() + 16;
            uint8_t* cur = prev + n + 16;
            for (size_t i = 0; i < n; ++i) {
                prev[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(i / 3 + 40) : uint8_t(i < n / 2 ? 250 : 3);
                cur[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(i / 3 + 41 + (i % 3)) : uint8_t(i < n / 3 ? 250 : 7);
            }
            std::vector<uint8_t> scratch(5 * n), fast(n + 1), plain(n + 1);
            uint8_t* const cand[5] = {&scratch[0], &scratch[n], &scratch[2 * n], &scratch[3 * n], &scratch[4 * n]};
            cxpng::FilterRgbRow(cur, prev, n, cand, fast.data());
            cxpng::FilterRgbRowReference(cur, prev, n, plain.data());
            EXPECT_EQ(fast, plain) << "n " << n << " kind " << kind;
        }
    }
}

TEST(Png, PiecesMakeOneStreamTheSameOnAnyNumberOfThreads) {
    // Pictures of many pieces (each about 512 KB of rows, compressed apart and joined), on both
    // compressors: libpng reads every pixel back (and checks the stream's sum), and the bytes do not
    // depend on the threads.
    std::vector<std::pair<std::string, CxImage>> cases;
    cases.emplace_back("700x1500 busy", Busy24(700, 1500));
    cases.emplace_back("1x400000", Uniform24(1, 400000, 0x40));
    for (const char* bench : {"screen_1920x1080.png", "photo_1920x1080.png"}) {
        CxImage img;
        if (img.Load(std::string(BENCH_DATA_DIR "/") + bench, CXIMAGE_FORMAT_PNG)) cases.emplace_back(bench, img);
    }
    for (const auto& [name, img] : cases) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> one;
        ASSERT_EQ(cxcodec::EncodePng(img, one, 1), CxStatus::Ok);
        for (unsigned threads : {2u, 4u}) {
            std::vector<uint8_t> more;
            ASSERT_EQ(cxcodec::EncodePng(img, more, threads), CxStatus::Ok);
            ASSERT_TRUE(more == one) << threads << " threads";
        }
        CxImage back;
        ASSERT_TRUE(back.Decode(one.data(), one.size(), CXIMAGE_FORMAT_PNG));
        ASSERT_EQ(back.GetWidth(), img.GetWidth());
        ASSERT_EQ(back.GetHeight(), img.GetHeight());
        size_t mismatches = 0;
        for (uint32_t y = 0; y < img.GetHeight(); ++y)
            mismatches += std::memcmp(back.GetRow(y), img.GetRow(y), size_t(img.GetWidth()) * 3) != 0;
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(Png, EveryDepthAndBothCompressorsDecodeExactly) {
    // A noisy picture takes zlib's run-length path, a smooth one string matching; palettes of 1,
    // 4 and 8 bits are written at their own depth.
    CxImage noisy, smooth;
    ASSERT_TRUE(noisy.Create(512, 400, 24));
    ASSERT_TRUE(smooth.Create(512, 400, 24));
    std::mt19937 rng(11);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 512 * 3; ++x) {
            noisy.GetRow(y)[x] = uint8_t(rng());
            smooth.GetRow(y)[x] = uint8_t((x / 3 + y) / 4 + (x % 3) * 20);
        }
    std::vector<CxImage> pictures;
    pictures.push_back(std::move(noisy));
    pictures.push_back(std::move(smooth));
    for (uint16_t bpp : {1, 4, 8}) {
        CxImage p;
        ASSERT_TRUE(p.Create(37, 19, bpp));
        std::vector<CxRGB> pal;
        for (int i = 0; i < (1 << bpp); ++i) pal.push_back({uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
        p.SetPalette(pal);
        for (uint32_t y = 0; y < 19; ++y)
            for (uint32_t x = 0; x < 37; ++x) p.SetPixelIndex(x, y, uint8_t((x * 5 + y * 3) % (1 << bpp)));
        pictures.push_back(std::move(p));
    }
    for (const CxImage& img : pictures) {
        SCOPED_TRACE(img.GetBpp());
        std::vector<uint8_t> bytes;
        ASSERT_EQ(img.Encode(bytes, CXIMAGE_FORMAT_PNG), CxStatus::Ok);
        CxImage back;
        ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CXIMAGE_FORMAT_PNG));  // libpng checks every CRC
        ASSERT_EQ(back.GetWidth(), img.GetWidth());
        ASSERT_EQ(back.GetHeight(), img.GetHeight());
        for (uint32_t y = 0; y < img.GetHeight(); ++y)
            for (uint32_t x = 0; x < img.GetWidth(); ++x)
                ASSERT_EQ(back.GetPixelColor(x, y), img.GetPixelColor(x, y)) << x << "," << y;
    }
}

TEST(JpegWithTools, JfifQuality90Subsampled96DpiAndCloseToTheSource) {
    CxImage img;
    ASSERT_TRUE(img.Create(64, 48, 24));
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            uint8_t* p = img.GetRow(y) + x * 3;
            p[0] = uint8_t(x * 4); p[1] = uint8_t(y * 5); p[2] = uint8_t(200 - x);
        }
    const std::string file = Temp("x.jpg");
    ASSERT_TRUE(img.Save(file, CXIMAGE_FORMAT_JPG));
    const std::string id = RunCommand("identify -format '%m %Q %x %y %U %[jpeg:sampling-factor] %w %h' " + file);
    EXPECT_EQ(id, "JPEG 90 96 96 PixelsPerInch 2x2,1x1,1x1 64 48");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
    const std::string rgb = RunCommand("convert " + file + " rgb:-");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    double err = 0;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const CxRGB c = img.GetPixelColor(x, 47 - y);
            const size_t i = (size_t(y) * 64 + x) * 3;
            err += std::abs(int(uint8_t(rgb[i])) - c.r) + std::abs(int(uint8_t(rgb[i + 1])) - c.g) + std::abs(int(uint8_t(rgb[i + 2])) - c.b);
        }
    EXPECT_LT(err / (64 * 48 * 3), 3.0);
    CxImage back;
    ASSERT_TRUE(back.Load(file, CXIMAGE_FORMAT_BMP));  // wrong code: recognised from the content
    EXPECT_EQ(back.GetType(), CXIMAGE_FORMAT_JPG);
    std::remove(file.c_str());
}

TEST(Jpeg, PalettePictureIsRefusedAndTheFileKept) {
    CxImage pal;
    ASSERT_TRUE(pal.Create(4, 4, 8));
    std::vector<CxRGB> p(256, CxRGB{9, 9, 200});
    pal.SetPalette(p);
    const std::string file = Temp("keep.jpg");
    { std::ofstream(file) << "old"; }
    EXPECT_FALSE(pal.Save(file, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(pal.GetLastStatus(), CxStatus::Refused);
    std::ifstream in(file);
    std::string s;
    in >> s;
    EXPECT_EQ(s, "old");
    // The grey ramp is written, as greyscale.
    CxImage grey;
    ASSERT_TRUE(grey.Create(4, 4, 8));  // Create gives the grey ramp
    EXPECT_TRUE(grey.Save(file, CXIMAGE_FORMAT_JPG));
    std::remove(file.c_str());
}

TEST(Decoders, DamagedFilesFailCleanly) {
    // Good files cut short or with bytes flipped: a failed load or a picture, never a crash.
    CxImage img = Busy24(40, 30);
    for (CxFormat format : {CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_JPG}) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(img.Encode(bytes, format), CxStatus::Ok);
        std::mt19937 rng(format);
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bad = bytes;
            if (round % 2) bad.resize(rng() % bad.size());
            else for (int k = 0; k < 8; ++k) bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
            CxImage out;
            out.Decode(bad.data(), bad.size(), format);
        }
    }
    const uint8_t hugeGif[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                               0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 8, 0};
    CxImage out;
    EXPECT_FALSE(out.Decode(hugeGif, sizeof hugeGif, CXIMAGE_FORMAT_GIF));
}

TEST(Decoders, TinyFilesClaimingHugePicturesAreRefused) {
    // 15000 x 15000 fits the kit's size limit, but these files cannot hold such a picture: each
    // decoder refuses before allocating it.
    CxImage small;
    ASSERT_TRUE(small.Create(8, 8, 24));
    for (CxFormat format : {CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_PNG, CXIMAGE_FORMAT_JPG}) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(small.Encode(bytes, format), CxStatus::Ok);
        // Patch the declared size: GIF screen and image descriptor, PNG IHDR (with its CRC), JPEG SOF0.
        if (format == CXIMAGE_FORMAT_GIF) {
            for (size_t at : {size_t(6), size_t(13 + 768 + 8 + 5)}) {
                bytes[at] = 0x98; bytes[at + 1] = 0x3A;
                bytes[at + 2] = 0x98; bytes[at + 3] = 0x3A;
            }
        } else if (format == CXIMAGE_FORMAT_PNG) {
            const uint8_t big[8] = {0, 0, 0x3A, 0x98, 0, 0, 0x3A, 0x98};
            std::copy(big, big + 8, bytes.begin() + 16);
            const uLong crc = crc32(0, bytes.data() + 12, 17);  // "IHDR" and its 13 bytes
            for (int k = 0; k < 4; ++k) bytes[29 + k] = uint8_t(crc >> (24 - 8 * k));
        } else {
            for (size_t i = 2; i + 9 < bytes.size(); ++i)
                if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                    bytes[i + 5] = 0x3A; bytes[i + 6] = 0x98;  // height
                    bytes[i + 7] = 0x3A; bytes[i + 8] = 0x98;  // width
                    break;
                }
        }
        CxImage out;
        EXPECT_FALSE(out.Decode(bytes.data(), bytes.size(), format));
    }
}
