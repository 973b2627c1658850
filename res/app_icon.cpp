// Builds the application icon from its drawing rule.
#include "app_icon.h"

#include <wx/image.h>

#include <vector>

#include "res/toolbar_art.h"

namespace {

// Splits the interleaved RGBA pixels from RenderIcon into the separate colour and alpha arrays
// that wxImage keeps; the two public functions wrap the result as one bitmap or as a bundle of
// five sizes.
wxImage IconImage(int size) {
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    vantix_res::RenderIcon(size, rgba.data());
    wxImage img(size, size);
    img.InitAlpha();
    for (int i = 0; i < size * size; ++i) {
        img.GetData()[i * 3] = rgba[i * 4];
        img.GetData()[i * 3 + 1] = rgba[i * 4 + 1];
        img.GetData()[i * 3 + 2] = rgba[i * 4 + 2];
        img.GetAlpha()[i] = rgba[i * 4 + 3];
    }
    return img;
}

}  // namespace

// A zero or negative size falls back to 32 pixels.
wxBitmap AppIconBitmap(int size) { return wxBitmap(IconImage(size > 0 ? size : 32)); }

wxIconBundle AppIconBundle() {
    wxIconBundle bundle;
    for (int size : {16, 32, 48, 64, 128}) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(IconImage(size)));
        bundle.AddIcon(icon);
    }
    return bundle;
}
