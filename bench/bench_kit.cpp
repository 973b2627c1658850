// Image kit benchmarks: prints the median time in milliseconds of one operation on one picture.
//   bench_kit load-bmp FILE N            Load of a BMP file
//   bench_kit save SOURCE FORMAT OUT N   Save as the Save Image command does (GIF: reduction first)
//   bench_kit png-bare SOURCE OUT N      the same PNG written with libpng directly, no kit around it
//   bench_kit resample SOURCE W H N      Resample to W x H
//   bench_kit to-bmp SOURCE OUT          converts a picture to a 24-bit BMP
//   bench_kit save-command BMP FORMAT N  Save Image end to end in a scratch folder, the dialog left
//                                        out: prints the medians of the copies and of the save after
//                                        the dialog (read the copy, encode, write both files)
//   bench_kit first-save SOURCE FORMAT OUT   one save only, as the first of a run
//   bench_kit resample-palette N         resample of a 16 x 16 picture with a 256-colour palette
//   bench_kit peak OP ...                runs OP once and prints the peak resident memory growth (KB)
//   bench_kit encode SOURCE FORMAT N     the encode into memory alone (no file), as cwebp -v times its own
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "bench/timing.h"
#include "imagekit/cximage.h"
#include "imagekit/palette.h"
#include "view/file_ops.h"
#include "view/save_session.h"

namespace {

CxImage LoadOrDie(const char* file) {
    CxImage img;
    if (!img.Load(file, CXIMAGE_FORMAT_UNKNOWN)) {
        std::fprintf(stderr, "cannot read %s\n", file);
        std::exit(1);
    }
    return img;
}

CxFormat FormatCode(const std::string& f) {
    if (f == "bmp") return CXIMAGE_FORMAT_BMP;
    if (f == "gif") return CXIMAGE_FORMAT_GIF;
    if (f == "jpg") return CXIMAGE_FORMAT_JPG;
    if (f == "webp") return CXIMAGE_FORMAT_WEBP;
    return CXIMAGE_FORMAT_PNG;
}

// A plain libpng write with the same settings as the kit: RGB 8 bits, bKGD white, pHYs 3780/m.
void BarePng(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, const char* out) {
    FILE* f = std::fopen(out, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::exit(1);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 white{};
    white.red = white.green = white.blue = 255;
    png_set_bKGD(png, info, &white);
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * w * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace

// The process's peak resident memory so far, in KB (VmHWM).
long PeakKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string op = argv[1];
    if (op == "encode" && argc == 5) {
        const CxImage src = LoadOrDie(argv[2]);
        std::vector<uint8_t> bytes;
        const CxFormat format = FormatCode(argv[3]);
        std::printf("%.3f\n", MedianMs(std::atoi(argv[4]), [&] { src.Encode(bytes, format, CxEncodeOptions{}); }));
        std::fprintf(stderr, "%zu\n", bytes.size());
        return bytes.empty() ? 1 : 0;
    }
    if (op == "peak" && argc >= 4) {
        // The source is loaded first, so that the figure is what the operation adds to it.
        CxImage src = LoadOrDie(argv[3]);
        const long before = PeakKb();
        bool ok = true;
        const std::string what = argv[2];
        if (what == "save" && argc == 6) {
            ok = src.Save(argv[5], FormatCode(argv[4]));
        } else if (what == "resample" && argc == 6) {
            ok = src.Resample(std::atoi(argv[4]), std::atoi(argv[5]), 0);
        } else {
            return 2;
        }
        std::printf("%ld %ld\n", PeakKb() - before, long(src.GetSize() / 1024));
        return ok ? 0 : 1;
    }
    if (op == "first-save" && argc == 5) {
        const CxImage src = LoadOrDie(argv[2]);
        bool ok = true;
        std::printf("%.3f\n", MedianMs(1, [&] { ok = src.Save(argv[4], FormatCode(argv[3])); }));
        return ok ? 0 : 1;
    }
    if (op == "resample-palette" && argc == 3) {
        CxImage small;
        small.Create(16, 16, 8);
        const cxpalette::Palette& p = cxpalette::StandardPalette();
        small.SetPalette(std::vector<CxRGB>(p.begin(), p.end()));
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) small.SetPixelIndex(x, y, uint8_t(x * 16 + y));
        bool ok = true;
        std::printf("%.3f\n", MedianMs(std::atoi(argv[2]), [&] {
                        CxImage img = small;
                        ok &= img.Resample(24, 24, 0);
                    }));
        return ok ? 0 : 1;
    }
    if (op == "save-command" && argc == 5) {
        // In a scratch folder: the working file, and the saved file beside it.
        const CxImage source = LoadOrDie(argv[2]);
        CScratchFolder work;
        const std::string home = CurrentFolder();
        if (!work.IsValid() || ::chdir(work.Path("").c_str()) != 0) return 1;
        if (!source.Save("temp.bmp", CXIMAGE_FORMAT_BMP)) return 1;
        const std::string title = std::string("out.") + argv[3];
        const int n = std::atoi(argv[4]);
        std::vector<double> copies, after;
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            CSaveSession session("temp.bmp");
            auto t1 = std::chrono::steady_clock::now();
            ok &= session.Finish(title, CurrentFolder()).outcome == SaveResult::Saved;
            auto t2 = std::chrono::steady_clock::now();
            copies.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            after.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        std::sort(copies.begin(), copies.end());
        std::sort(after.begin(), after.end());
        std::printf("%.3f %.3f\n", copies[copies.size() / 2], after[after.size() / 2]);
        if (::chdir(home.c_str()) != 0) return 1;
        return ok ? 0 : 1;
    }
    if (op == "to-bmp" && argc == 4) return LoadOrDie(argv[2]).Save(argv[3], CXIMAGE_FORMAT_BMP) ? 0 : 1;
    if (op == "load-bmp" && argc == 4) {
        CxImage img;
        std::printf("%.3f\n", MedianMs(std::atoi(argv[3]), [&] { img.Load(argv[2], CXIMAGE_FORMAT_BMP); }));
        return img.IsValid() ? 0 : 1;
    }
    if (op == "save" && argc == 6) {
        const CxImage src = LoadOrDie(argv[2]);
        const CxFormat format = FormatCode(argv[3]);
        bool ok = true;
        std::printf("%.3f\n", MedianMs(std::atoi(argv[5]), [&] {
                        ok &= src.Save(argv[4], format);  // a GIF reduces to the standard palette itself
                    }));
        return ok ? 0 : 1;
    }
    if (op == "png-bare" && argc == 5) {
        const CxImage src = LoadOrDie(argv[2]);
        const std::vector<uint8_t> rgb = src.ToRGBTopDown();
        std::printf("%.3f\n", MedianMs(std::atoi(argv[4]), [&] { BarePng(rgb, src.GetWidth(), src.GetHeight(), argv[3]); }));
        return 0;
    }
    if (op == "resample" && argc == 6) {
        const CxImage src = LoadOrDie(argv[2]);
        const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        bool ok = true;
        std::printf("%.3f\n", MedianMs(std::atoi(argv[5]), [&] {
                        CxImage img = src;
                        ok &= img.Resample(w, h, 0);
                    }));
        return ok ? 0 : 1;
    }
    return 2;
}
