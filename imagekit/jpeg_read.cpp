// JPEG decoder through libjpeg: colour into 24 bits, greyscale into an 8-bit grey-ramp picture.
#include "jpeg_errors.h"

#include "codecs.h"

namespace {

// Every libjpeg call stays here; the locals are trivially destructible.
CxStatus DecompressWithLibjpeg(const uint8_t* data, size_t size, CxImage* out) {
    jpeg_decompress_struct cinfo;
    cxjpeg::ErrorManager err;
    cinfo.err = cxjpeg::Install(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return CxStatus::CorruptData;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return CxStatus::Unsupported;  // CMYK and other rarities
    }
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // A baseline JPEG needs a few bits for every 8 x 8 block at the least: a file too small for its
    // declared size is refused before the pixels are allocated.
    const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
    if (pixels > uint64_t(size) * 2048 + 65536 ||
        CxImage::CheckSize(cinfo.image_width, cinfo.image_height, grey ? 8 : 24) != CxStatus::Ok) {
        jpeg_destroy_decompress(&cinfo);
        return CxStatus::BadSize;
    }
    if (!out->Create(cinfo.image_width, cinfo.image_height, grey ? 8 : 24)) {
        jpeg_destroy_decompress(&cinfo);
        return out->GetLastStatus();
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->GetRow(cinfo.output_height - 1 - cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return CxStatus::Ok;
}

}  // namespace

namespace cxcodec {

CxStatus DecodeJpeg(const uint8_t* data, size_t size, CxImage& out) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8) return CxStatus::BadSignature;
    CxImage img;
    CxStatus st = DecompressWithLibjpeg(data, size, &img);
    if (st == CxStatus::Ok) out = std::move(img);
    return st;
}

}  // namespace cxcodec
