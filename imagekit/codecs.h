// The kit's codec entry points: one decoder and one encoder per format, working on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cximage.h"

namespace cxcodec {

// Decoders fill `out` only on success; on failure `out` is unspecified and the caller discards it.
CxStatus DecodeBmp(const uint8_t* data, size_t size, CxImage& out);
CxStatus DecodeGif(const uint8_t* data, size_t size, CxImage& out);
CxStatus DecodeJpeg(const uint8_t* data, size_t size, CxImage& out);
CxStatus DecodePng(const uint8_t* data, size_t size, CxImage& out);

// Encoders append the whole file to `out`.
CxStatus EncodeBmp(const CxImage& image, std::vector<uint8_t>& out);
CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out);  // on as many threads as pay
CxStatus EncodeGif(const CxImage& image, std::vector<uint8_t>& out, unsigned threads);
// The plain one-thread GIF writer the fast one must equal byte for byte (tests only).
CxStatus EncodeGifReference(const CxImage& image, std::vector<uint8_t>& out);
CxStatus EncodeJpeg(const CxImage& image, std::vector<uint8_t>& out, int quality);
CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out);  // on as many threads as pay
CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out, unsigned threads);
// At a zlib level from 0 (stored) to 9, or -1 for zlib's default.
CxStatus EncodePng(const CxImage& image, std::vector<uint8_t>& out, unsigned threads, int level);
// WebP through libwebp: lossless (`quality` -1, libwebp's default effort, as cwebp -lossless) or
// lossy at `quality` 1 to 100.
CxStatus EncodeWebp(const CxImage& image, std::vector<uint8_t>& out, int quality);
// Whether `data` is exactly what EncodeBmp writes for `image`.
bool IsEncodedBmp(const CxImage& image, const uint8_t* data, size_t size);

// The format a file's first bytes announce, or CXIMAGE_FORMAT_UNKNOWN.
CxFormat Recognise(const uint8_t* data, size_t size);

}  // namespace cxcodec
