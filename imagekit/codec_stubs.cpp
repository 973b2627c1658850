// Placeholders for codecs not yet built.
#include "codecs.h"
namespace cxcodec {
// These calls leave their output untouched. CxImage::Decode still tries the format the content
// announces when that differs from the one asked for, and otherwise records Unsupported.
CxStatus DecodeGif(const uint8_t*, size_t, CxImage&) { return CxStatus::Unsupported; }
CxStatus DecodeJpeg(const uint8_t*, size_t, CxImage&) { return CxStatus::Unsupported; }
CxStatus DecodePng(const uint8_t*, size_t, CxImage&) { return CxStatus::Unsupported; }
CxStatus EncodeGif(const CxImage&, std::vector<uint8_t>&) { return CxStatus::Unsupported; }
CxStatus EncodeJpeg(const CxImage&, std::vector<uint8_t>&, int) { return CxStatus::Unsupported; }
CxStatus EncodePng(const CxImage&, std::vector<uint8_t>&) { return CxStatus::Unsupported; }
}
// False without a change to the picture, `dst` or the last status.
bool CxImage::Resample(int32_t, int32_t, int, CxImage*) { return false; }
bool CxImage::DecreaseBpp(uint32_t, bool, const CxRGB*, uint32_t) { return false; }
