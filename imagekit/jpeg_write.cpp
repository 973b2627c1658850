// JPEG encoder through libjpeg (API 62): JFIF baseline, quality 90, 2 x 2 chroma subsampling,
// 96 x 96 dots per inch, written into memory by our own destination manager.
#include "jpeg_errors.h"
#include <cstdlib>
#include <cstring>

#include "codecs.h"

namespace {

// Destination manager: a growing malloc'd buffer, handed over to the caller at the end.
struct Destination {
    jpeg_destination_mgr pub;
    uint8_t* buffer;
    size_t capacity;
};

constexpr size_t kChunk = 1 << 16;

void InitDestination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    size_t used = d->capacity;
    auto* grown = static_cast<uint8_t*>(std::realloc(d->buffer, d->capacity * 2));
    if (!grown) cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));  // jumps out
    d->buffer = grown;
    d->capacity *= 2;
    d->pub.next_output_byte = d->buffer + used;
    d->pub.free_in_buffer = d->capacity - used;
    return TRUE;
}

void TermDestination(j_compress_ptr) {}

// Every libjpeg call stays here; the locals are trivially destructible, so a jump out of the
// library is safe. Returns the number of bytes in dest->buffer, 0 on failure.
size_t CompressWithLibjpeg(JSAMPROW* rows, uint32_t width, uint32_t height, bool grey, int quality, Destination* dest) {
    jpeg_compress_struct cinfo;
    cxjpeg::ErrorManager err;
    cinfo.err = cxjpeg::Install(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return 0;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    cinfo.dest = &dest->pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;  // our pixels are blue, green, red
    jpeg_set_defaults(&cinfo);  // YCbCr, 2 x 2 luminance sampling, standard Huffman tables
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = 96;
    cinfo.Y_density = 96;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    size_t used = dest->capacity - dest->pub.free_in_buffer;
    jpeg_destroy_compress(&cinfo);
    return used;
}

}  // namespace

namespace cxcodec {

CxStatus EncodeJpeg(const CxImage& image, std::vector<uint8_t>& out, int quality) {
    if (!image.IsValid()) return CxStatus::NoPicture;
    if (image.GetWidth() > 65500 || image.GetHeight() > 65500) return CxStatus::BadSize;
    bool grey = false;
    if (image.GetBpp() != 24) {
        // A palette picture is written only when its palette is the grey ramp.
        const auto& pal = image.GetPalette();
        if (image.GetBpp() != 8 || pal.size() != 256) return CxStatus::Refused;
        if (pal != CxImage::GreyRamp(8)) return CxStatus::Refused;
        grey = true;
    }
    std::vector<JSAMPROW> rows(image.GetHeight());
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        rows[y] = const_cast<JSAMPROW>(image.GetRow(image.GetHeight() - 1 - y));
    Destination dest{};
    dest.capacity = std::max(kChunk, image.GetSize() / 8);
    dest.buffer = static_cast<uint8_t*>(std::malloc(dest.capacity));
    if (!dest.buffer) return CxStatus::OutOfMemory;
    size_t used = CompressWithLibjpeg(rows.data(), image.GetWidth(), image.GetHeight(), grey, quality, &dest);
    CxStatus st = CxStatus::EncoderFailed;
    if (used) {
        out.insert(out.end(), dest.buffer, dest.buffer + used);
        st = CxStatus::Ok;
    }
    std::free(dest.buffer);
    return st;
}

}  // namespace cxcodec
