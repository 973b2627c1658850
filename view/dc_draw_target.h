// Draws the image kit's pictures onto a toolkit device context.
#pragma once

#include <wx/dc.h>

#include "imagekit/cximage.h"

// Picture pixel (x, y) lands at logical (originX + x / scale, originY + y / scale): on a screen
// scaled by `scale` (HiDPI) one picture pixel is one device pixel.
class CDCDrawTarget : public CxDrawTarget {
public:
    CDCDrawTarget(wxDC& dc, int scale = 1, int originX = 0, int originY = 0)
        : m_dc(dc), m_scale(scale), m_originX(originX), m_originY(originY) {}
    void DrawRGB(int x, int y, int width, int height, const uint8_t* rgb, size_t stride) override;

private:
    wxDC& m_dc;
    int m_scale, m_originX, m_originY;
};
