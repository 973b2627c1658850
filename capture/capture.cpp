// The capture procedure: confirm, bring the chosen window to the top-left corner, hide our frame,
// grab the window with its frame and caption, store it as the working image file, come back.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/msgdlg.h>

#include <cstring>

#include "app/ids.h"
#include "app/main_frame.h"
#include "app/native_window.h"
#include "capture/capture_dlg.h"
#include "capture/size_rule.h"
#include "imagekit/ximage.h"
#include "view/dc_draw_target.h"
#include "view/vantix_view.h"

namespace {

// The grab as a picture of the kit (the rows are already in its layout).
bool PictureFromGrab(const vxplat::Grab& g, CxImage& img) {
    if (!img.Create(g.width, g.height, g.bpp) || img.GetStride() != g.stride || g.bits.size() < img.GetSize()) return false;
    std::memcpy(img.GetBits(), g.bits.data(), img.GetSize());
    if (g.bpp == 8) {
        std::vector<CxRGB> pal(256);
        for (size_t i = 0; i < 256 && i * 3 + 2 < g.paletteRGB.size(); ++i)
            pal[i] = {g.paletteRGB[i * 3], g.paletteRGB[i * 3 + 1], g.paletteRGB[i * 3 + 2]};
        img.SetPalette(pal);
    }
    return true;
}

int SelectionMark(wxListCtrl* list) { return int(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)); }

}  // namespace

int CCaptureWindowDlg::OnCapture() {
    CxImage image;
    int cxMax = 0, cyMax = 0;
    m_system.MaximizedSize(cxMax, cyMax);

    // A live window in a listed row is needed. Without a chosen row (Esc, the close box, a header
    // click after a refresh) the dialog just closes; a window that has gone is reported.
    int row = SelectionMark(m_list);
    if (row < 0 || row >= m_rowCount || row >= int(g_windowTable.size())) {
        EndModal(wxID_CANCEL);
        return 0;
    }
    if (!m_system.IsWindow(g_windowTable[size_t(row)])) {
        wxMessageBox("The chosen window has closed. Please choose another one.", "Vantix", wxOK | wxICON_INFORMATION, this);
        RefreshList();
        m_captureButton->Enable(false);
        m_list->SetFocus();  // keys (Esc) still reach the dialog: a disabled button takes none
        return 0;
    }

    if (wxMessageBox("The previous Image on the client area will be deleted. do you want to continue?", "Confirmation",
                     wxYES_NO, this) != wxYES)
        return 0;
    EndModal(wxID_OK);

    // The list may have been refreshed while the question was open.
    g_selectedRow = SelectionMark(m_list);
    if (g_selectedRow < 0 || g_selectedRow >= m_rowCount) return 0;
    const vxplat::WindowId target = g_windowTable[size_t(g_selectedRow)];
    CMainFrame* frame = wxDynamicCast(wxTheApp->GetTopWindow(), CMainFrame);
    if (!frame) return 0;

    CaptureSize size{vxplat::kShowRestore, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        vxplat::WindowPlacement placement;
        m_system.GetWindowPlacement(target, placement);
        m_system.ActivateWindow(target);
        const int W = placement.normalPosition.right - placement.normalPosition.left;
        const int H = placement.normalPosition.bottom - placement.normalPosition.top;
        size = CaptureSizeRule(placement.showCmd, W, H, cxMax, cyMax);
        m_system.ShowWindow(target, size.showCmd);
    }
    m_system.MoveToTopLeft(target);

    const vxplat::WindowId ourWindow = frame->NativeWindowId();
    frame->Hide();
    FlushToolkitRequests();
    m_system.WaitHidden(ourWindow, 500);
    m_system.Sleep(500);

    vxplat::Grab grab;
    bool grabbed = m_system.GrabWindow(target, size.w, size.h, grab) && PictureFromGrab(grab, image);
    if (grabbed) {
        image.Crop(3, 0, size.w, size.h);  // a grab of 3 columns or fewer keeps its size
        // The previous working file is replaced only by a complete new one.
        grabbed = image.Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    }

    frame->ShowMaximized();
    if (auto* view = wxDynamicCast(frame->GetDocumentManager()->GetCurrentView(), CVantixView)) {
        if (CVantixCanvas* canvas = view->GetCanvas()) {
            if (grabbed) {
                wxClientDC dc(canvas);
                CDCDrawTarget target(dc);
                image.Draw(target, 1, 0);
            }
            canvas->Refresh();
        }
    }
    if (!grabbed)
        wxMessageBox("The window could not be captured (it may have closed). The previous picture is kept.", "Vantix",
                     wxOK | wxICON_EXCLAMATION, frame);
    return grabbed ? 1 : 0;
}
