// Draws the image kit's pictures onto a toolkit device context.
#pragma once

#include <wx/dc.h>

#include "imagekit/cximage.h"

class CDCDrawTarget : public CxDrawTarget {
public:
    explicit CDCDrawTarget(wxDC& dc) : m_dc(dc) {}
    void DrawRGB(int x, int y, int width, int height, const uint8_t* rgb, size_t stride) override;

private:
    wxDC& m_dc;
};
