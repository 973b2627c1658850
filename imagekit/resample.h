// Resampling kernels on the kit's pixel layout; CxImage::Resample chooses between them.
//
// Rows are counted as stored, from the bottom row up; scale factors are old size / new size in
// single precision. Both kernels come in two forms: a plain reference that follows the rule pixel
// by pixel, and the fast one the program uses; tests hold them equal.
#pragma once

#include "cximage.h"

namespace cxresample {

// Area averaging for 24-bit pictures shrinking in both directions: every source pixel adds into
// the destination pixels it covers, weighted by its covered area in thousandths (the covered
// thousandths across times those down, divided by 1000), and each sum is divided by the integer
// part of 1000 x x-scale x y-scale, truncating.
bool AreaAverage(const CxImage& src, CxImage& dst, uint32_t newWidth, uint32_t newHeight);
bool AreaAverageReference(const CxImage& src, CxImage& dst, uint32_t newWidth, uint32_t newHeight);

// Bilinear interpolation: destination (x, y) samples the source at (x * x-scale, y * y-scale), no
// half-pixel offset, the next column and row clamped to the last ones. Each channel is
// top = p00 * (1 - fx) + p10 * fx, bottom = p01 * (1 - fx) + p11 * fx,
// value = top * (1 - fy) + bottom * fy in single precision, truncated. Palette pictures are
// interpolated in colour and mapped to the nearest entry of their own palette.
bool Bilinear(const CxImage& src, CxImage& dst, uint32_t newWidth, uint32_t newHeight);
bool BilinearReference(const CxImage& src, CxImage& dst, uint32_t newWidth, uint32_t newHeight);

}  // namespace cxresample
