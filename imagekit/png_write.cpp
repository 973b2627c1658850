// PNG encoder through libpng: 8-bit RGB (or palette), not interlaced, bKGD white, pHYs 3780/m.
#include <png.h>

#include <csetjmp>
#include <new>

#include "codecs.h"

namespace {

struct Sink {
    std::vector<uint8_t>* out;
};

void WriteFn(png_structp png, png_bytep data, png_size_t len) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + len);
    } catch (...) {
        png_error(png, "out of memory");  // turns into a failed encode, never an exception in C code
    }
}

void FlushFn(png_structp) {}

void ErrorFn(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void WarningFn(png_structp, png_const_charp) {}

// All libpng calls, including the one that may jump back here, stay in this function; its locals
// are trivially destructible.
bool WriteWithLibpng(const CxImage& image, Sink* sink, png_bytep* rows, png_colorp palette, int paletteCount) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, sink, WriteFn, FlushFn);
    const bool rgb = image.GetBpp() == 24;
    png_set_IHDR(png, info, image.GetWidth(), image.GetHeight(), rgb ? 8 : image.GetBpp(),
                 rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!rgb) png_set_PLTE(png, info, palette, paletteCount);
    png_color_16 white{};
    white.red = white.green = white.blue = 255;
    white.gray = 255;
    if (rgb) png_set_bKGD(png, info, &white);
    png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (rgb) png_set_bgr(png);  // our pixels are blue, green, red
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

namespace cxcodec {

CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    std::vector<png_bytep> rows(image.GetHeight());
    for (uint32_t y = 0; y < image.GetHeight(); ++y)  // top row first; ours are stored bottom-up
        rows[y] = const_cast<png_bytep>(image.GetRow(image.GetHeight() - 1 - y));
    std::vector<png_color> palette;
    for (const CxRGB& c : image.GetPalette()) palette.push_back({c.r, c.g, c.b});
    out.reserve(out.size() + image.GetSize() + 4096);  // no regrowth even for pictures that do not compress
    Sink sink{&out};
    if (!WriteWithLibpng(image, &sink, rows.data(), palette.data(), int(palette.size()))) return CxStatus::EncoderFailed;
    return CxStatus::Ok;
}

}  // namespace cxcodec
