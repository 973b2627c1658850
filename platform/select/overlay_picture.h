// The overlay's picture of one monitor: the frozen screen under it at the monitor's own scale,
// dimmed outside the highlighted rectangle, the rectangle outlined and its size written beside it
// in a small built-in digit font. Pure pixels: the X11 and Wayland overlays show what it paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::select {

class MonitorPicture {
public:
    // `frozen`: the grab of `frozenArea` (layout coordinates) at `frozenScale` device pixels per
    // layout pixel; `monitor`: the monitor this picture covers, at its own scale.
    MonitorPicture(const Grab& frozen, const Rect& frozenArea, double frozenScale, const Monitor& monitor);

    int Width() const { return m_w; }
    int Height() const { return m_h; }
    const Monitor& Of() const { return m_monitor; }

    // Paints into `dst`: 4 bytes a pixel (blue, green, red, 255), `stride` bytes a row, top row
    // first. `highlight` (layout; empty: nothing lit, all dimmed) is shown bright and outlined;
    // `label` is written at `labelX`, `labelY` (layout) where that point lies on this monitor.
    void Paint(const Rect& highlight, const std::string& label, int labelX, int labelY, uint8_t* dst, size_t stride) const;

private:
    Monitor m_monitor;
    int m_w = 0, m_h = 0;
    // BGRA rows, top first, m_w * 4 bytes each; made without clearing (every byte is written once).
    std::unique_ptr<uint8_t[]> m_bright, m_dim;
};

// Where a highlight's size is written: below its bottom-left corner, or above its top where the
// monitors end below it (layout coordinates).
void LabelPlace(const Rect& highlight, const std::vector<Monitor>& monitors, int& x, int& y);

// The built-in font: 5 x 7 cells for the digits, 'x' and ' ' (anything else is left blank).
// Bit 4 of a row is the cell's leftmost pixel.
const uint8_t* Glyph(char c);
constexpr int kGlyphW = 5, kGlyphH = 7;

}  // namespace vxplat::select
