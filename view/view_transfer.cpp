// The view's side of the clipboard and the drag: which picture goes, and where it stands.
#include "view/picture_transfer.h"
#include "view/vantix_doc.h"
#include "view/vantix_view.h"

#include "res/ids.h"

const CxImage* CVantixView::CurrentPicture() {
    CVantixDoc* doc = GetDocument();
    if (!doc) return nullptr;
    // As a paint does: the working file now, or the picture shown last when it cannot be read.
    doc->m_image.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    return doc->m_image.IsValid() ? &doc->m_image : nullptr;
}

bool CVantixView::IsOnPicture(const wxPoint& canvasPoint) const {
    CVantixDoc* doc = GetDocument();
    if (!doc || !m_canvas || !doc->m_image.IsValid()) return false;
    const wxPoint p = m_canvas->CalcUnscrolledPosition(canvasPoint);
    // The picture stands at (1, 0), one picture pixel per device pixel on a scaled screen.
    const uint32_t scale = uint32_t(std::max(1, int(m_canvas->GetContentScaleFactor() + 0.5)));
    const int w = int((doc->m_image.GetWidth() + scale - 1) / scale), h = int((doc->m_image.GetHeight() + scale - 1) / scale);
    return p.x >= 1 && p.x < 1 + w && p.y >= 0 && p.y < h;
}

void CVantixView::OnEditCopy(wxCommandEvent&) {
    if (const CxImage* picture = CurrentPicture()) CopyPictureToClipboard(*picture);
}
