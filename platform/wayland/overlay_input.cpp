// The overlay's key codes, surface sizes, coordinates and key cross.
#include "overlay_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace vxplat::wayland {

bool SelectionKeysym(uint32_t keysym, select::Key& key) {
    switch (keysym) {
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: key = select::Key::Left; return true;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: key = select::Key::Right; return true;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: key = select::Key::Up; return true;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: key = select::Key::Down; return true;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: key = select::Key::Return; return true;
    case XKB_KEY_Escape: key = select::Key::Escape; return true;
    default: return false;
    }
}

bool SelectionKey(uint32_t code, select::Key& key) {
    switch (code) {
    case kKeyLeft: key = select::Key::Left; return true;
    case kKeyRight: key = select::Key::Right; return true;
    case kKeyUp: key = select::Key::Up; return true;
    case kKeyDown: key = select::Key::Down; return true;
    case kKeyEnter:
    case kKeyKpEnter: key = select::Key::Return; return true;
    case kKeyEsc: key = select::Key::Escape; return true;
    default: return false;
    }
}

SurfacePlan PlanSurface(int logicalW, int logicalH, int deviceW, int deviceH, bool viewporter) {
    SurfacePlan p;
    if (logicalW <= 0 || logicalH <= 0 || deviceW <= 0 || deviceH <= 0) return p;
    // A whole-number scale where the picture is exactly that many times the surface each way.
    if (deviceW % logicalW == 0 && deviceH % logicalH == 0 && deviceW / logicalW == deviceH / logicalH) {
        p.way = SurfacePlan::Way::BufferScale;
        p.bufferScale = deviceW / logicalW;
        p.bufferW = deviceW;
        p.bufferH = deviceH;
        return p;
    }
    if (viewporter) {
        p.way = SurfacePlan::Way::Viewport;
        p.bufferW = deviceW;
        p.bufferH = deviceH;
        return p;
    }
    p.way = SurfacePlan::Way::Reduced;
    p.bufferW = logicalW;
    p.bufferH = logicalH;
    return p;
}

void SurfaceToLayout(const Rect& monitor, int logicalW, int logicalH, double sx, double sy, int& x, int& y) {
    const int w = monitor.right - monitor.left, h = monitor.bottom - monitor.top;
    const double fx = logicalW > 0 ? sx * w / logicalW : sx;
    const double fy = logicalH > 0 ? sy * h / logicalH : sy;
    // The pixel under the point, a point a hair short of a pixel's edge taken as on it: a
    // compositor's arithmetic leaves 200 at 199.996 (sway 1.10 for a pointer set to 200). It may lie
    // off the surface: while a button is held the surface where it was pressed keeps the pointer,
    // and a drag goes on over the next monitor.
    constexpr double kSlack = 1.0 / 64;
    x = monitor.left + int(std::floor(fx + kSlack));
    y = monitor.top + int(std::floor(fy + kSlack));
}

void ReducePixels(const uint8_t* src, size_t srcStride, int srcW, int srcH, uint8_t* dst, size_t dstStride, int dstW, int dstH) {
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
    for (int y = 0; y < dstH; ++y) {
        const int sy = int((int64_t(2 * y + 1) * srcH) / (2 * int64_t(dstH)));
        const uint8_t* row = src + size_t(sy) * srcStride;
        uint8_t* out = dst + size_t(y) * dstStride;
        for (int x = 0; x < dstW; ++x) {
            const int sx = int((int64_t(2 * x + 1) * srcW) / (2 * int64_t(dstW)));
            std::memcpy(out + size_t(x) * 4, row + size_t(sx) * 4, 4);
        }
    }
}

void DrawCross(uint8_t* px, size_t stride, int w, int h, int cx, int cy, int scale) {
    const int s = std::max(1, scale);
    const int arm = 8 * s, half = s;  // arm length, and the black line's half width
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        x0 = std::clamp(x0, 0, w), x1 = std::clamp(x1, 0, w), y0 = std::clamp(y0, 0, h), y1 = std::clamp(y1, 0, h);
        for (int y = y0; y < y1; ++y)
            for (uint8_t* p = px + size_t(y) * stride + size_t(x0) * 4; p < px + size_t(y) * stride + size_t(x1) * 4; p += 4)
                p[0] = p[1] = p[2] = v, p[3] = 255;
    };
    // White edges first, the black cross over them: seen on dark and on light pictures.
    fill(cx - arm - s, cy - half - s, cx + arm + 1 + s, cy + half + s, 255);
    fill(cx - half - s, cy - arm - s, cx + half + s, cy + arm + 1 + s, 255);
    fill(cx - arm, cy - half + (s == 1), cx + arm + 1, cy + half, 0);
    fill(cx - half + (s == 1), cy - arm, cx + half, cy + arm + 1, 0);
}

}  // namespace vxplat::wayland
