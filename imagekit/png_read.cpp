// PNG decoder through libpng: any PNG into a 24-bit picture (alpha dropped, 16 bits cut to 8).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "codecs.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size, pos;
};

void ReadFn(png_structp png, png_bytep out, png_size_t len) {
    auto* src = static_cast<Source*>(png_get_io_ptr(png));
    if (src->size - src->pos < len) png_error(png, "truncated");
    std::memcpy(out, src->data + src->pos, len);
    src->pos += len;
}

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

void ErrorFn(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void WarningFn(png_structp, png_const_charp) {}

// Reads the header, checks the size with the kit's rule, lets `out` take the pixels and reads them.
// Every libpng call stays here; the locals are trivially destructible.
CxStatus ReadWithLibpng(Source* src, CxImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorFn, WarningFn);
    if (!png) return CxStatus::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;  // survives the jump
    if (!info || setjmp(png_jmpbuf(png))) {
        delete[] rows;
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return CxStatus::CorruptData;
    }
    png_set_read_fn(png, src, ReadFn);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // An ancillary chunk (text, sPLT, a profile) may not make libpng take more than this, whatever
    // length it claims: a 41-byte file must not cost gigabytes. Larger chunks are skipped.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Deflate expands at most about 1032 to 1: a file too small for its declared size is refused
    // before the pixels are allocated.
    const uint64_t rawBytes = (uint64_t(w) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 15) / 8 * h;
    if (CxImage::CheckSize(w, h, 24) != CxStatus::Ok || rawBytes > uint64_t(src->size) * 1100 + 65536) {
        png_destroy_read_struct(&png, &info, nullptr);
        return CxStatus::BadSize;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        return CxStatus::Unsupported;  // a layout the transformations did not bring to 24 bits
    }
    if (!out->Create(w, h, 24)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return out->GetLastStatus();
    }
    rows = new (std::nothrow) png_bytep[h];
    if (!rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = out->GetRow(h - 1 - y);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return CxStatus::Ok;
}

}  // namespace

namespace cxcodec {

CxStatus DecodePng(const uint8_t* data, size_t size, CxImage& out) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return CxStatus::BadSignature;
    // Every chunk must lie inside the file: a chunk claiming more than the bytes left (libpng would
    // allocate and clear that much before finding out) is refused here.
    for (size_t at = 8; at < size;) {
        if (size - at < 12) return CxStatus::Truncated;
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (length > size - at - 12) return CxStatus::Truncated;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += 12 + size_t(length);
    }
    Source src{data, size, 0};
    CxImage img;
    CxStatus st = ReadWithLibpng(&src, &img);
    if (st == CxStatus::Ok) out = std::move(img);
    return st;
}

}  // namespace cxcodec
