// Picture rows to a bitmap on the device context, one device pixel per picture pixel.
#include "dc_draw_target.h"

#include <wx/bitmap.h>
#include <wx/image.h>

void CDCDrawTarget::DrawRGB(int x, int y, int width, int height, const uint8_t* rgb, size_t stride) {
    if (width <= 0 || height <= 0 || stride != size_t(width) * 3) return;
    // The image borrows the rows (static data) for the conversion to a bitmap.
    wxImage img(width, height, const_cast<unsigned char*>(rgb), true);
    const wxBitmap bitmap(img, -1, double(m_scale));
    m_dc.DrawBitmap(bitmap, m_originX + x / m_scale, m_originY + y / m_scale, false);
}
