// The overlay's pixels: the frozen screen per monitor, dimmed and lit, with the size in digits.
#include "overlay_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/prefault.h"

namespace vxplat::select {

namespace {

// Prepares two opaque four-byte pixel copies of the frozen grab for each monitor, one at full
// light and one dimmed, and composes overlay frames from them. The constructor does all the
// sampling and scaling once, so painting a frame is mostly row copies: dimmed everywhere, bright
// inside the highlight, then the outline and the label on top. Rectangles and label positions
// arrive in layout coordinates and become device pixels only while painting. LabelPlace picks one
// spot for the whole layout, and Paint draws the label only on the monitor that holds it.
constexpr double kDim = 0.55;                        // what is not lit keeps this much of its light
constexpr uint8_t kEdge[3] = {0xE9, 0xAE, 0x3D};     // the outline, blue (B, G, R)

// The font, row by row, top first.
constexpr uint8_t kDigits[10][kGlyphH] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
};
constexpr uint8_t kTimes[kGlyphH] = {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11};
constexpr uint8_t kBlank[kGlyphH] = {};

int Round(double v) { return int(std::lround(v)); }

}  // namespace

// A character without a glyph gives blank rows rather than null, so it still takes up a cell in
// the label.
const uint8_t* Glyph(char c) {
    if (c >= '0' && c <= '9') return kDigits[c - '0'];
    if (c == 'x') return kTimes;
    return kBlank;
}

// The grab is read only here; later frames need just the two buffers.
MonitorPicture::MonitorPicture(const Grab& frozen, const Rect& frozenArea, double frozenScale, const Monitor& monitor)
    : m_monitor(monitor) {
    const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
    m_w = std::max(0, Round((monitor.area.right - monitor.area.left) * scale));
    m_h = std::max(0, Round((monitor.area.bottom - monitor.area.top) * scale));
    const size_t bytes = size_t(m_w) * m_h * 4;
    // The memory starts uninitialised, so the row loop below must write every pixel of both
    // buffers, including those outside the grab.
    m_bright.reset(new uint8_t[bytes]);
    m_dim.reset(new uint8_t[bytes]);
    Prefault(m_bright.get(), bytes);
    Prefault(m_dim.get(), bytes);
    // Each device pixel of the monitor takes the frozen pixel under its middle (a copy where the
    // scales agree, nearest neighbour where they do not); outside the grab it stays black.
    std::vector<int> column(static_cast<size_t>(m_w)), row(static_cast<size_t>(m_h));
    // Floor, not truncation: a middle just left of the grab gives -1 and stays black, where
    // truncation would repeat column 0. With the monitor 1920 right of the grab's edge, scale 2
    // and frozenScale 1, x = 0 and 1 both give 1920 and x = 2 gives 1921.
    for (int x = 0; x < m_w; ++x)
        column[size_t(x)] = int(std::floor((monitor.area.left - frozenArea.left + (x + 0.5) / scale) * frozenScale));
    for (int y = 0; y < m_h; ++y)
        row[size_t(y)] = int(std::floor((monitor.area.top - frozenArea.top + (y + 0.5) / scale) * frozenScale));
    const bool indexed = frozen.bpp == 8;
    const int step = frozen.bpp / 8;
    // Each colour's dimmed value, once (a screen's worth of pixels goes through here).
    uint8_t dimOf[256];
    // The product is truncated: 255 becomes 140.
    for (int v = 0; v < 256; ++v) dimOf[v] = uint8_t(v * kDim);
    // The columns that fall in the grab, as byte offsets into a row of it.
    int x0 = 0, x1 = m_w;
    while (x0 < m_w && (column[size_t(x0)] < 0 || uint32_t(column[size_t(x0)]) >= frozen.width)) ++x0;
    while (x1 > x0 && (column[size_t(x1 - 1)] < 0 || uint32_t(column[size_t(x1 - 1)]) >= frozen.width)) --x1;
    // Column numbers do not fall from left to right, so trimming both ends leaves one unbroken run
    // inside the grab. It is empty when the monitor lies wholly beside the grab.
    std::vector<size_t> offset(static_cast<size_t>(std::max(0, x1 - x0)));
    for (int x = x0; x < x1; ++x) offset[size_t(x - x0)] = size_t(column[size_t(x)]) * size_t(step);
    // Black (opaque) where the grab does not reach.
    auto black = [](uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i, p += 4) p[0] = p[1] = p[2] = 0, p[3] = 255;
    };
    // A copy where the monitor's pixels are the grab's own, one for one.
    bool oneForOne = !indexed && step == 3;
    // Offsets 0, 3, 6 pass; an enlarged picture's 0, 0, 3 does not. Only columns need testing,
    // since each row is looked up separately. An empty run also passes, hence the guard on
    // offset[0] below.
    for (size_t i = 0; oneForOne && i < offset.size(); ++i) oneForOne = offset[i] == offset[0] + i * 3;
    for (int y = 0; y < m_h; ++y) {
        const int fy = row[size_t(y)];
        uint8_t* bright = m_bright.get() + size_t(y) * m_w * 4;
        uint8_t* dim = m_dim.get() + size_t(y) * m_w * 4;
        if (fy < 0 || uint32_t(fy) >= frozen.height) {
            black(bright, size_t(m_w));
            black(dim, size_t(m_w));
            continue;
        }
        // Left margin, right margin and the run between them together cover the whole row.
        black(bright, size_t(x0));
        black(dim, size_t(x0));
        black(bright + size_t(x1 < x0 ? x0 : x1) * 4, size_t(m_w - std::max(x0, x1)));
        black(dim + size_t(x1 < x0 ? x0 : x1) * 4, size_t(m_w - std::max(x0, x1)));
        // The grab's rows run bottom-up: in a grab 1080 high, screen row 0 is stored row 1079.
        const uint8_t* src = frozen.bits.data() + size_t(frozen.height - 1 - uint32_t(fy)) * frozen.stride;
        bright += size_t(x0) * 4;
        dim += size_t(x0) * 4;
        if (oneForOne) {
            const uint8_t* p = src + (offset.empty() ? 0 : offset[0]);
            for (size_t i = 0; i < offset.size(); ++i, p += 3, bright += 4, dim += 4) {
                bright[0] = p[0], bright[1] = p[1], bright[2] = p[2], bright[3] = 255;
                dim[0] = dimOf[p[0]], dim[1] = dimOf[p[1]], dim[2] = dimOf[p[2]], dim[3] = 255;
            }
            continue;
        }
        for (size_t off : offset) {
            const uint8_t* p = src + off;
            uint8_t b, g, r;
            if (indexed) {
                // The palette holds red, green, blue triples, so index 5 reads bytes 15 to 17. An
                // index past its end gives black.
                const size_t i = size_t(*p) * 3;
                r = i + 2 < frozen.paletteRGB.size() ? frozen.paletteRGB[i] : 0;
                g = i + 2 < frozen.paletteRGB.size() ? frozen.paletteRGB[i + 1] : 0;
                b = i + 2 < frozen.paletteRGB.size() ? frozen.paletteRGB[i + 2] : 0;
            } else {
                b = p[0];
                g = p[1];
                r = p[2];
            }
            bright[0] = b, bright[1] = g, bright[2] = r, bright[3] = 255;
            dim[0] = dimOf[b], dim[1] = dimOf[g], dim[2] = dimOf[r], dim[3] = 255;
            bright += 4;
            dim += 4;
        }
    }
}

// Every visible pixel is rewritten, so `dst` may hold an older frame. It needs m_h rows `stride`
// bytes apart, each with room for m_w * 4 bytes; any padding is left untouched.
void MonitorPicture::Paint(const Rect& highlight, const std::string& label, int labelX, int labelY, uint8_t* dst,
                           size_t stride) const {
    const double scale = m_monitor.scale > 0 ? m_monitor.scale : 1.0;
    const size_t rowBytes = size_t(m_w) * 4;
    for (int y = 0; y < m_h; ++y) std::memcpy(dst + size_t(y) * stride, m_dim.get() + size_t(y) * rowBytes, rowBytes);
    // Clamping makes a highlight on another monitor collapse to zero width or height, which skips
    // the lit part and the outline.
    auto toX = [&](int lx) { return std::clamp(Round((lx - m_monitor.area.left) * scale), 0, m_w); };
    auto toY = [&](int ly) { return std::clamp(Round((ly - m_monitor.area.top) * scale), 0, m_h); };
    const int x0 = toX(highlight.left), x1 = toX(highlight.right), y0 = toY(highlight.top), y1 = toY(highlight.bottom);
    auto fill = [&](int ax, int ay, int bx, int by, const uint8_t bgr[3]) {
        ax = std::clamp(ax, 0, m_w), bx = std::clamp(bx, 0, m_w), ay = std::clamp(ay, 0, m_h), by = std::clamp(by, 0, m_h);
        for (int y = ay; y < by; ++y)
            for (uint8_t* p = dst + size_t(y) * stride + size_t(ax) * 4; p < dst + size_t(y) * stride + size_t(bx) * 4; p += 4)
                p[0] = bgr[0], p[1] = bgr[1], p[2] = bgr[2], p[3] = 255;
    };
    if (x1 > x0 && y1 > y0) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(dst + size_t(y) * stride + size_t(x0) * 4, m_bright.get() + size_t(y) * rowBytes + size_t(x0) * 4,
                        size_t(x1 - x0) * 4);
        // The outline inside the rectangle, on the sides that lie on this monitor.
        const int t = std::max(2, Round(2 * scale));
        // Unclamped on purpose: a highlight starting 20 pixels left of this monitor gives -20, and
        // fill clips that side away. The clamped 0 would draw a false edge along the monitor's
        // border.
        auto sideX = [&](int lx) { return Round((lx - m_monitor.area.left) * scale); };
        auto sideY = [&](int ly) { return Round((ly - m_monitor.area.top) * scale); };
        const int l = sideX(highlight.left), r = sideX(highlight.right), top = sideY(highlight.top), bottom = sideY(highlight.bottom);
        fill(l, top, r, top + t, kEdge);
        fill(l, bottom - t, r, bottom, kEdge);
        fill(l, top, l + t, bottom, kEdge);
        fill(r - t, top, r, bottom, kEdge);
    }
    // Right and bottom bounds are exclusive, so a point on the seam between two adjoining monitors
    // belongs to one of them.
    if (label.empty() || labelX < m_monitor.area.left || labelX >= m_monitor.area.right || labelY < m_monitor.area.top ||
        labelY >= m_monitor.area.bottom)
        return;
    // White digits on a black box, two device pixels a font pixel (more at higher scales).
    const int px = std::max(2, Round(2 * scale)), pad = 2 * px;
    // Each character takes its glyph plus one blank column; the last one's blank is taken off
    // again before the padding is added.
    const int boxW = int(label.size()) * (kGlyphW + 1) * px - px + 2 * pad, boxH = kGlyphH * px + 2 * pad;
    // The box is pulled left and up to fit. The clamp to 0 comes after, so a box larger than the
    // monitor keeps its start visible.
    int bx = std::min(toX(labelX), m_w - boxW), by = std::min(toY(labelY), m_h - boxH);
    bx = std::max(bx, 0), by = std::max(by, 0);
    static constexpr uint8_t kBlack[3] = {0, 0, 0}, kWhite[3] = {255, 255, 255};
    fill(bx, by, bx + boxW, by + boxH, kBlack);
    for (size_t i = 0; i < label.size(); ++i) {
        const uint8_t* g = Glyph(label[i]);
        const int gx = bx + pad + int(i) * (kGlyphW + 1) * px;
        for (int r = 0; r < kGlyphH; ++r)
            for (int c = 0; c < kGlyphW; ++c)
                if (g[r] & (0x10 >> c)) fill(gx + c * px, by + pad + r * px, gx + (c + 1) * px, by + pad + (r + 1) * px, kWhite);
    }
}

// Tries below the highlight, then above, then inside its top edge. On a monitor spanning 0 to
// 1080, a highlight from 900 to 1070 fails below (1074 + 24 passes 1080) and gets y = 872. The
// last choice is not checked, so the point may lie on no monitor, and then no label is drawn.
void LabelPlace(const Rect& highlight, const std::vector<Monitor>& monitors, int& x, int& y) {
    x = highlight.left + 4;
    y = highlight.bottom + 4;
    const auto on = [&](int px, int py) {
        return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
            // Only a height of 24 is reserved; the width is left to Paint, which shifts the box.
            return px >= m.area.left && px < m.area.right && py >= m.area.top && py + 24 < m.area.bottom;
        });
    };
    if (!on(x, y)) y = highlight.top - 28;
    if (!on(x, y)) y = highlight.top + 4;  // inside, where the monitors end above and below it
}

}  // namespace vxplat::select
