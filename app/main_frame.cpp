// The main frame: caption, toolbar with its pictures and tooltips, accelerators.
#include "main_frame.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include "res/app_icon.h"
#include "res/ids.h"
#include "app/native_window.h"
#include "res/toolbar_art.h"

namespace {

wxBitmap ArtBitmap(const vantix_res::Art16* art) {
    wxImage img(16, 16);
    img.InitAlpha();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            uint8_t r = 255, g = 255, b = 255;
            bool opaque = art ? vantix_res::ArtColour(art->rows[y][x], r, g, b) : true;
            img.SetRGB(x, y, r, g, b);
            img.SetAlpha(x, y, opaque ? 255 : 0);  // the button face shows through
        }
    }
    return wxBitmap(img);
}

struct ToolEntry {
    int id;
    const char* tooltip;  // empty: a blank, inert button
};

// Toolbar 135 in button order; the separator stands after the ninth button.
const ToolEntry kTools[] = {
    {ID_CAPTURE_WINDOW, "Show the Capture Window Dialog Box"},
    {ID_SAVE_IMAGE, "Save Image"},
    {ID_RESIZE_IMAGE, "Resize the Image"},
    {ID_HELP, "Help"},
    {ID_ABOUT, "About Screen Capture"},
    {ID_EXIT, "Exit"},
    {ID_BLANK_32778, ""}, {ID_BLANK_32781, ""}, {ID_BLANK_32774, ""},
    {0, nullptr},  // separator
    {ID_BLANK_32784, ""}, {ID_BLANK_32785, ""}, {ID_BLANK_32786, ""}, {ID_BLANK_32787, ""},
    {ID_BLANK_32788, ""}, {ID_BLANK_32783, ""}, {ID_BLANK_32789, ""},
};

}  // namespace

CMainFrame::CMainFrame(wxDocManager* manager)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, "Screen Capture by Lumora", wxPoint(0, 0),
                       wxDisplay().GetClientArea().GetSize(), wxDEFAULT_FRAME_STYLE | wxMAXIMIZE) {
    SetIcons(AppIconBundle());
    CreateToolbar135();
    wxAcceleratorEntry keys[] = {
        {wxACCEL_ALT, 'A', ID_ABOUT},        {wxACCEL_ALT, 'D', ID_CAPTURE_WINDOW},
        {wxACCEL_ALT, 'H', ID_HELP},         {wxACCEL_ALT, 'R', ID_RESIZE_IMAGE},
        {wxACCEL_ALT, 'S', ID_SAVE_IMAGE},   {wxACCEL_ALT, 'X', ID_EXIT},
        {wxACCEL_CTRL, 'C', ID_EDIT_COPY},  // the picture to the clipboard
    };
    SetAcceleratorTable(wxAcceleratorTable(int(std::size(keys)), keys));
}

void CMainFrame::CreateToolbar135() {
    wxToolBar* bar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TOP | wxTB_NODIVIDER, wxID_ANY);
    bar->SetToolBitmapSize(wxSize(16, 16));
    int art = 0;
    for (const ToolEntry& t : kTools) {
        if (!t.tooltip) {
            bar->AddSeparator();
            continue;
        }
        bool working = *t.tooltip != '\0';
        wxBitmap bmp = ArtBitmap(working ? &vantix_res::kToolbarArt[art++] : nullptr);
        bar->AddTool(t.id, wxEmptyString, bmp, wxString(t.tooltip));
    }
    bar->Realize();
    // Buttons without a handler stay disabled: they draw as empty slots and do nothing.
    for (const ToolEntry& t : kTools)
        if (t.tooltip && !*t.tooltip) bar->EnableTool(t.id, false);
}

// The toolkit knows the X id; a Wayland compositor's back end names the window its own way.
vxplat::WindowId CMainFrame::OwnWindow() const { return vxplat::System().FromToolkitWindow(NativeTopLevelId(this)); }

void CMainFrame::HideOwnWindow() {
    Hide();
    FlushToolkitRequests();
}

void CMainFrame::ShowMaximized() {
    Move(0, 0);
    Show(true);
    Maximize(true);
    Raise();
}
