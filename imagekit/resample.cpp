// Resample: placeholder until the resampler lands.
#include "ximage.h"
bool CxImage::Resample(int32_t, int32_t, int, CxImage*) { return false; }
