// The capture's size rule.
#include "size_rule.h"

#include "platform/platform.h"

// Turns a placement into a grab size: with a 1288 x 1032 maximum, a maximised target gives 1284 x
// 1028.
CaptureSize CaptureSizeRule(int showCmd, int W, int H, int cxMax, int cyMax) {
    const bool maximized = showCmd == vxplat::kShowMaximized || (W == cxMax && H == cyMax);
    if (maximized) return {vxplat::kShowMaximized, cxMax - 4, cyMax - 4};
    return {vxplat::kShowRestore, W, H};
}
