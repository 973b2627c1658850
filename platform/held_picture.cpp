/*
 * Lets the capture treat one held picture as if it were a window. Placement and Rects report the
 * picture's own size at the origin, and Part then cuts the wanted area out of it in those same
 * coordinates. The queries that can fail do so while nothing is held.
 */
#include "held_picture.h"

#include <algorithm>

#include "platform/wayland/shm_pixels.h"

namespace vxplat {

bool HeldPicture::Placement(WindowPlacement& p) const {
    if (!m_held) return false;
    p.showCmd = kShowNormal;
    p.normalPosition = {0, 0, int32_t(m_picture.width), int32_t(m_picture.height)};
    return true;
}

void HeldPicture::MaximizedSize(int& cx, int& cy) const {
    cx = int(m_picture.width) + 4;
    cy = int(m_picture.height) + 4;
}

bool HeldPicture::Rects(Rect& visible, Rect& client) const {
    if (!m_held) return false;
    visible = client = {0, 0, int32_t(m_picture.width), int32_t(m_picture.height)};
    return true;
}

GrabStatus HeldPicture::Part(const Rect& area, Grab& out) const {
    if (!m_held) return GrabStatus::WindowGone;
    const int w = std::max(0, area.right - area.left), h = std::max(0, area.bottom - area.top);
    if (const GrabStatus st = wayland::NewWhiteGrab(uint32_t(w), uint32_t(h), out); st != GrabStatus::Ok) return st;
    const Grab& from = m_picture;
    for (int y = 0; y < h; ++y) {
        const int sy = area.top + y;
        if (sy < 0 || sy >= int(from.height)) continue;
        // Columns of the output that the picture covers. For a picture 100 wide and an area from
        // -10 to 40, x0 is 10 and x1 is 50, so the first ten columns stay white.
        const int x0 = std::max(0, -area.left), x1 = std::min(w, int(from.width) - area.left);
        if (x1 <= x0) continue;
        // Rows bottom-up in both.
        const uint8_t* src = from.bits.data() + size_t(from.stride) * (from.height - 1 - uint32_t(sy)) + size_t(area.left + x0) * 3;
        uint8_t* dst = out.bits.data() + size_t(out.stride) * (out.height - 1 - uint32_t(y)) + size_t(x0) * 3;
        std::copy(src, src + size_t(x1 - x0) * 3, dst);
    }
    return GrabStatus::Ok;
}

}  // namespace vxplat
