// GIF, PNG and JPEG: our GIF bytes exactly; every format checked by independent decoders and tools.
#include <gif_lib.h>
#include <zlib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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

// A strict reader of the files our writer makes. It checks the layout (sub-blocks, terminator,
// trailer) and reads every LZW code, the end code included, at the width the decoder's table
// implies: 9 bits after a clear code, one bit more once the table reaches 512, 1024 or 2048
// entries, each code but the first of a run adding one. A stream that ends before its end code,
// a code beyond the table, or anything but zero bits after the end code is refused.
struct StrictGif {
    std::string error;                            // empty when the file reads
    std::vector<size_t> blocks;                   // the data sub-blocks' sizes
    std::vector<std::pair<uint32_t, int>> codes;  // each code with its width, the end code last
    size_t clears = 0, lastRun = 0;               // data codes after the last clear code
    bool clearsOnlyWhenFull = true;               // each clear but the first comes as code 4095 is made
    std::vector<uint8_t> pixels;                  // top row first
};

constexpr size_t kGifHead = 13 + 768 + 8 + 10;  // header, global table, graphic control, image descriptor

StrictGif StrictGifRead(const std::vector<uint8_t>& file) {
    StrictGif s;
    auto fail = [&s](const std::string& why) {
        s.error = why;
        return s;
    };
    if (file.size() < kGifHead + 3 || std::memcmp(file.data(), "GIF89a", 6) != 0) return fail("not our layout");
    const size_t w = file[kGifHead - 5] | file[kGifHead - 4] << 8, h = file[kGifHead - 3] | file[kGifHead - 2] << 8;
    if (file[kGifHead] != 8) return fail("LZW minimum code size is not 8");
    std::vector<uint8_t> data;
    size_t at = kGifHead + 1;
    for (; at < file.size() && file[at] != 0; at += 1 + file[at]) {
        if (at + 1 + file[at] > file.size()) return fail("a sub-block runs past the file");
        s.blocks.push_back(file[at]);
        data.insert(data.end(), file.begin() + long(at) + 1, file.begin() + long(at) + 1 + file[at]);
    }
    if (at + 2 != file.size() || file.back() != 0x3B) return fail("no terminator and trailer at the end");

    std::vector<uint16_t> prefix(4096);
    std::vector<uint8_t> suffix(4096), text;
    for (uint32_t i = 0; i < 256; ++i) suffix[i] = uint8_t(i);
    const uint64_t bits = uint64_t(data.size()) * 8;
    uint64_t bit = 0;
    int width = 9;
    uint32_t next = 258;
    int64_t prev = -1;  // the run's previous code; -1 right after a clear code
    for (;;) {
        if (bit + uint64_t(width) > bits)
            return fail(std::to_string(width) + " bits wanted, " + std::to_string(bits - bit) + " left");
        uint32_t code = 0;
        for (int k = 0; k < width; ++k, ++bit) code |= uint32_t((data[bit / 8] >> (bit % 8)) & 1) << k;
        s.codes.emplace_back(code, width);
        if (code == 256) {
            if (s.clears && s.lastRun != 3838) s.clearsOnlyWhenFull = false;
            ++s.clears;
            s.lastRun = 0;
            width = 9;
            next = 258;
            prev = -1;
            continue;
        }
        if (!s.clears) return fail("no clear code first");
        if (code == 257) break;
        if (code > next || (prev < 0 && code >= 256)) return fail("code " + std::to_string(code) + " beyond the table");
        text.clear();
        for (uint32_t c = code == next ? uint32_t(prev) : code;; c = prefix[c]) {
            text.push_back(suffix[c]);
            if (c < 256) break;
        }
        std::reverse(text.begin(), text.end());
        if (code == next) text.push_back(text[0]);
        s.pixels.insert(s.pixels.end(), text.begin(), text.end());
        if (prev >= 0 && next < 4096) {
            prefix[next] = uint16_t(prev);
            suffix[next] = text[0];
            if (++next == (1u << width) && width < 12) ++width;
        }
        prev = code;
        ++s.lastRun;
    }
    if (bits - bit >= 8 || (bit % 8 && data.back() >> (bit % 8))) return fail("data after the end code");
    if (s.pixels.size() != w * h) return fail(std::to_string(s.pixels.size()) + " pixels for " + std::to_string(w * h));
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
        const StrictGif s = StrictGifRead(plain);
        ASSERT_EQ(s.error, "");
        for (size_t i = 0; i + 1 < s.blocks.size(); ++i) ASSERT_EQ(s.blocks[i], 254u) << "sub-block " << i;
        EXPECT_LE(s.blocks.back(), 254u);
        EXPECT_TRUE(s.clearsOnlyWhenFull);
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
            for (uint32_t x = 0; x < w; ++x)
                mismatches += (idx[size_t(y) * w + x] != reduced.GetRow(h - 1 - y)[x]) +
                              (s.pixels[size_t(y) * w + x] != reduced.GetRow(h - 1 - y)[x]);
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

namespace {

// An 8-bit picture in the standard palette in which no two neighbouring pixels (the rows joined,
// top row first) repeat a pair: each pixel is one LZW code. Each next pixel is the largest value
// not yet seen after the one before.
CxImage DistinctPairs(uint32_t w, uint32_t h) {
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 8));
    const auto& standard = cxpalette::StandardPalette();
    img.SetPalette(std::vector<CxRGB>(standard.begin(), standard.end()));
    std::vector<bool> seen(65536);
    uint32_t v = 0;
    for (uint32_t y = h; y-- > 0;)
        for (uint32_t x = 0; x < w; ++x) {
            img.GetRow(y)[x] = uint8_t(v);
            uint32_t b = 256;
            while (b-- > 0 && seen[v << 8 | b]) {
            }
            seen[v << 8 | b] = true;
            v = b;
        }
    return img;
}

// The LZW codes as giflib reads them one at a time (the end code last), or false when it refuses
// the stream.
bool GiflibCodes(const std::string& file, std::vector<uint32_t>& codes) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &err);
    if (!gif) return false;
    bool ok = false;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
        int kind = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &kind, &ext) != GIF_OK) break;
        while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
        }
    }
    if (type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK) {
        int code = 0;
        while (!ok && DGifGetLZCodes(gif, &code) == GIF_OK) {
            codes.push_back(code < 0 ? 257u : uint32_t(code));
            ok = code < 0;
        }
    }
    DGifCloseFile(gif, &err);
    return ok;
}

// A file with `head` (up to the LZW minimum code size) and the given codes at the given widths.
std::vector<uint8_t> PackGif(const std::vector<uint8_t>& head, const std::vector<std::pair<uint32_t, int>>& codes) {
    std::vector<uint8_t> data;
    uint64_t bit = 0;
    for (const auto& [code, width] : codes)
        for (int k = 0; k < width; ++k, ++bit) {
            if (bit % 8 == 0) data.push_back(0);
            data.back() |= uint8_t(((code >> k) & 1) << (bit % 8));
        }
    std::vector<uint8_t> file = head;
    for (size_t i = 0; i < data.size(); i += 254) {
        const size_t n = std::min<size_t>(254, data.size() - i);
        file.push_back(uint8_t(n));
        file.insert(file.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    file.push_back(0);
    file.push_back(0x3B);
    return file;
}

}  // namespace

TEST(Gif, EndCodeAtTheWidthTheDecodersTableImplies) {
    // The end code was written at the width of the last data code; but a decoder adds that code's
    // string to its table as well and widens its codes when the table reaches 512, 1024 or 2048.
    // A 4093 x 1 picture (a clear code, 3838 codes, a clear code, 255 codes) then ended exactly on
    // a byte, and a decoder that reads the end code ran out of data (10 bits wanted, 9 left).
    struct Case {
        uint32_t w, h;
        size_t lastRun;       // data codes after the last clear code
        int endWidth;         // the end code's width
        bool oldEndedOnByte;  // written the old way, the stream ended on a byte
    };
    const Case cases[] = {
        {254, 1, 254, 9, false},   {255, 1, 255, 10, false},  {256, 1, 256, 10, false},
        {59, 13, 767, 11, false},  {1791, 1, 1791, 12, false},
        {3839, 1, 1, 9, false},    // one code after a clear code adds no string
        {4093, 1, 255, 10, true},  {4605, 1, 767, 11, false}, {5629, 1, 1791, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const CxImage img = DistinctPairs(c.w, c.h);
        std::vector<uint8_t> plain, fast;
        ASSERT_EQ(cxcodec::EncodeGifReference(img, plain), CxStatus::Ok);
        ASSERT_EQ(cxcodec::EncodeGif(img, fast, 2), CxStatus::Ok);
        ASSERT_TRUE(fast == plain);

        const StrictGif s = StrictGifRead(plain);
        ASSERT_EQ(s.error, "");
        const size_t pixels = size_t(c.w) * c.h;
        EXPECT_EQ(s.codes.size(), pixels + s.clears + 1) << "one code a pixel";
        EXPECT_EQ(s.lastRun, c.lastRun);
        EXPECT_EQ(s.codes.back(), std::make_pair(257u, c.endWidth));
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(s.pixels[i], img.GetRow(c.h - 1 - uint32_t(i / c.w))[i % c.w]);
        const std::string file = Temp("end.gif"), oldFile = Temp("end-old.gif");
        WriteFile(file, plain);
        std::vector<uint32_t> giflib;
        ASSERT_TRUE(GiflibCodes(file, giflib));
        ASSERT_EQ(giflib.size(), s.codes.size());
        for (size_t i = 0; i < giflib.size(); ++i) ASSERT_EQ(giflib[i], s.codes[i].first) << "code " << i;

        // The same stream with the end code at the last data code's width, as files written
        // before were: our reader takes both; strict readers refuse the one that ends on a byte.
        std::vector<std::pair<uint32_t, int>> oldCodes = s.codes;
        oldCodes.back().second = oldCodes[oldCodes.size() - 2].second;
        const std::vector<uint8_t> old = PackGif({plain.begin(), plain.begin() + kGifHead + 1}, oldCodes);
        EXPECT_EQ(old.size() < plain.size(), c.oldEndedOnByte);
        if (c.oldEndedOnByte) {
            EXPECT_EQ(StrictGifRead(old).error, std::to_string(c.endWidth) + " bits wanted, " +
                                                    std::to_string(c.endWidth - 1) + " left");
            WriteFile(oldFile, old);
            std::vector<uint32_t> codes;
            EXPECT_FALSE(GiflibCodes(oldFile, codes));
        } else {
            EXPECT_TRUE(old == plain) << "the extra bit is the old padding";
        }
        const std::vector<uint8_t>* const both[] = {&plain, &old};
        for (const std::vector<uint8_t>* bytes : both) {
            CxImage back;
            ASSERT_TRUE(back.Decode(bytes->data(), bytes->size(), CXIMAGE_FORMAT_GIF));
            ASSERT_EQ(back.GetWidth(), c.w);
            ASSERT_EQ(back.GetHeight(), c.h);
            for (uint32_t y = 0; y < c.h; ++y) ASSERT_EQ(std::memcmp(back.GetRow(y), img.GetRow(y), c.w), 0) << "row " << y;
        }
        std::remove(file.c_str());
        std::remove(oldFile.c_str());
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
    // RGB rows (3 bytes a pixel) and RGBA rows (4).
    for (size_t pixel : {3, 4})
    for (size_t n : {3, 6, 15, 16, 18, 45, 48, 5760, 5763, 5764}) {
        if (n % pixel) continue;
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
            cxpng::FilterRgbRow(cur, prev, n, cand, fast.data(), pixel);
            cxpng::FilterRgbRowReference(cur, prev, n, plain.data(), pixel);
            EXPECT_EQ(fast, plain) << "n " << n << " kind " << kind << " pixel " << pixel;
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
        // The other levels join their pieces the same way: the bytes do not depend on the threads,
        // and libpng reads the same pixels back.
        for (int level : {0, 1, 9}) {
            std::vector<uint8_t> single, shared;
            ASSERT_EQ(cxcodec::EncodePng(img, single, 1, level), CxStatus::Ok);
            ASSERT_EQ(cxcodec::EncodePng(img, shared, 4, level), CxStatus::Ok);
            ASSERT_TRUE(single == shared) << "level " << level;
            CxImage back;
            ASSERT_TRUE(back.Decode(shared.data(), shared.size(), CXIMAGE_FORMAT_PNG)) << "level " << level;
            for (uint32_t y = 0; y < img.GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(back.GetRow(y), img.GetRow(y), size_t(img.GetWidth()) * 3), 0) << "level " << level << " row " << y;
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

TEST(Png, RgbaKeepsEveryAlphaOnAnyNumberOfThreads) {
    // A 32-bit picture of several pieces, every alpha from 0 to 255 and colours under alpha 0 kept:
    // libpng reads it back exactly as BGRA, and the bytes do not depend on the threads.
    const uint32_t w = 640, h = 900;
    CxImage img;
    ASSERT_TRUE(img.Create(w, h, 32));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.GetRow(y) + x * 4;
            p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = uint8_t(x * y % 256);
        }
    std::vector<uint8_t> one, four;
    ASSERT_EQ(cxcodec::EncodePng(img, one, 1), CxStatus::Ok);
    ASSERT_EQ(cxcodec::EncodePng(img, four, 4), CxStatus::Ok);
    EXPECT_TRUE(one == four);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, one.data(), one.size()));
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, unsigned(PNG_FORMAT_FLAG_ALPHA));
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    size_t mismatches = 0;
    for (uint32_t y = 0; y < h; ++y) mismatches += std::memcmp(back.data() + size_t(y) * w * 4, img.GetRow(h - 1 - y), w * 4) != 0;
    EXPECT_EQ(mismatches, 0u);
    // Only PNG and WebP hold transparency; a 32-bit picture is not rescaled or reduced.
    std::vector<uint8_t> bytes;
    for (CxFormat f : {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_JPG})
        EXPECT_EQ(img.Encode(bytes, f), CxStatus::Refused) << f;
    CxImage copy(img);
    EXPECT_FALSE(copy.Resample(10, 10));
    EXPECT_FALSE(copy.DecreaseBpp(8, true));
    EXPECT_EQ(copy.GetWidth(), w);
    EXPECT_TRUE(copy.Crop(1, 2, 5, 6));
    EXPECT_EQ(copy.GetPixelAlpha(0, 3), img.GetPixelAlpha(1, h - 1 - 2));
}

TEST(PngWithTools, RgbaIsWrittenAsRgbWithAlpha) {
    CxImage img;
    ASSERT_TRUE(img.Create(20, 10, 32));
    img.GetRow(0)[3] = 200;
    const std::string file = Temp("alpha.png");
    ASSERT_TRUE(img.Save(file, CXIMAGE_FORMAT_PNG));
    const std::string check = RunCommand("pngcheck -v " + file + " 2>&1");
    EXPECT_NE(check.find("20 x 10 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check;
    EXPECT_NE(check.find("No errors"), std::string::npos) << check;
    std::remove(file.c_str());
}

TEST(PngWithTools, EveryLevelIsAValidStreamAndQualitySetsTheJpegs) {
    // Each zlib level writes a header whose level bits and check agree (pngcheck reads the stream),
    // and the pixels come back exactly; stored data is the largest, level 9 no larger than level 1.
    const CxImage img = Busy24(300, 900);  // several pieces of rows
    std::map<int, size_t> sizes;
    for (int level : {-1, 0, 1, 2, 5, 6, 7, 9}) {
        SCOPED_TRACE(level);
        CxEncodeOptions options;
        options.pngLevel = level;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(img.Encode(bytes, CXIMAGE_FORMAT_PNG, options), CxStatus::Ok);
        sizes[level] = bytes.size();
        const std::string file = Temp("level.png");
        {
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const std::string check = RunCommand("pngcheck " + file + " 2>&1");
        EXPECT_NE(check.find("OK"), std::string::npos) << check;
        CxImage back;
        ASSERT_TRUE(back.Decode(bytes.data(), bytes.size(), CXIMAGE_FORMAT_PNG));
        for (uint32_t y = 0; y < img.GetHeight(); ++y) ASSERT_EQ(std::memcmp(back.GetRow(y), img.GetRow(y), 900), 0) << y;
        std::remove(file.c_str());
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_LE(sizes[9], sizes[1]);
    std::vector<uint8_t> standard, six;
    CxEncodeOptions level6;
    level6.pngLevel = 6;
    ASSERT_EQ(img.Encode(standard, CXIMAGE_FORMAT_PNG), CxStatus::Ok);
    ASSERT_EQ(img.Encode(six, CXIMAGE_FORMAT_PNG, level6), CxStatus::Ok);
    EXPECT_TRUE(standard == six);  // the default is zlib's level 6
    // JPEG's quality as asked, as ImageMagick estimates it from the tables; out-of-range settings refused.
    for (int quality : {1, 30, 100}) {
        CxEncodeOptions options;
        options.jpegQuality = quality;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(img.Encode(bytes, CXIMAGE_FORMAT_JPG, options), CxStatus::Ok);
        const std::string file = Temp("q.jpg");
        {
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        EXPECT_EQ(RunCommand("identify -format '%Q' " + file), std::to_string(quality));
        std::remove(file.c_str());
    }
    for (auto [quality, level] : {std::pair{0, -1}, {101, -1}, {90, -2}, {90, 10}}) {
        CxEncodeOptions options;
        options.jpegQuality = quality;
        options.pngLevel = level;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(img.Encode(bytes, CXIMAGE_FORMAT_PNG, options), CxStatus::Unsupported) << quality << " " << level;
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
