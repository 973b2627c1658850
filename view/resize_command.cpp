// The Resize command: the working picture resampled to the size chosen in the dialog.
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/msgdlg.h>

#include "res/ids.h"
#include "imagekit/cximage.h"
#include "view/resize_dlg.h"
#include "view/resize_math.h"
#include "view/vantix_view.h"

void CVantixView::OnResizeImage(wxCommandEvent&) {
    CxImage image;
    CResizeDlg dlg;
    image.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    const uint32_t W = image.GetWidth(), H = image.GetHeight();
    if (dlg.ShowModal() != wxID_CANCEL) {
        auto size = NewPictureSize(dlg.m_pixels == 1, dlg.m_width, dlg.m_height, W, H);
        if (!image.IsValid()) {
            // Nothing to resample: the working file is left as it is.
            wxMessageBox("There is no picture to resize.", "Vantix", wxOK | wxICON_INFORMATION);
        } else if (!size) {
            wxMessageBox("The new size is out of range; the picture was not changed.", "Vantix",
                         wxOK | wxICON_EXCLAMATION);
        } else {
            // A size of 0 leaves the picture as it is; it is written back unchanged.
            const bool zero = size->first == 0 || size->second == 0;
            if (!zero && !image.Resample(size->first, size->second, 0)) {
                const CxStatus why = image.GetLastStatus();
                wxMessageBox(why == CxStatus::BadSize || why == CxStatus::OutOfMemory
                                 ? wxString::Format("A picture of %d x %d pixels is too large. The picture was not changed.",
                                                    size->first, size->second)
                                 : wxString::Format("The picture could not be resized (%s). It was not changed.", toString(why)),
                             "Vantix", wxOK | wxICON_EXCLAMATION);
            } else if (!image.Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP)) {
                wxMessageBox(wxString::Format("The resized picture could not be written (%s). The previous picture is kept.",
                                              toString(image.GetLastStatus())),
                             "Vantix", wxOK | wxICON_EXCLAMATION);
            }
        }
    }
    // Repaint at once, unscrolled: the client area cleared to white, then the picture at (1, 0).
    if (CVantixCanvas* canvas = GetCanvas()) {
        wxClientDC dc(canvas);
        const wxSize screen = wxDisplay().GetGeometry().GetSize();
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(*wxWHITE_PEN);
        dc.DrawRectangle(0, 0, screen.GetWidth(), screen.GetHeight());
        OnDraw(&dc);
    }
}
