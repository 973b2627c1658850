// The view: every paint reads "temp.bmp" again, so it always shows what the file holds now.
#include "vantix_view.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/print.h>
#include <wx/printdlg.h>
#include <wx/prntbase.h>

#include "res/ids.h"
#include "view/dc_draw_target.h"
#include "view/file_ops.h"
#include "view/print_spool.h"
#include "view/picture_transfer.h"
#include "view/vantix_doc.h"

wxIMPLEMENT_DYNAMIC_CLASS(CVantixView, wxView);

wxBEGIN_EVENT_TABLE(CVantixView, wxView)
    EVT_MENU(ID_RESIZE_IMAGE, CVantixView::OnResizeImage)
    EVT_MENU(ID_SAVE_IMAGE, CVantixView::OnSaveImage)
    EVT_MENU(ID_FILE_PRINT, CVantixView::OnFilePrint)
    EVT_MENU(ID_FILE_PRINT_DIRECT, CVantixView::OnFilePrintDirect)
    EVT_MENU(ID_FILE_PRINT_PREVIEW, CVantixView::OnFilePrintPreview)
    EVT_MENU(ID_EDIT_COPY, CVantixView::OnEditCopy)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(CVantixCanvas, wxScrolledCanvas)
    EVT_PAINT(CVantixCanvas::OnPaint)
    EVT_SCROLLWIN_LINEUP(CVantixCanvas::OnScrollStep)
    EVT_SCROLLWIN_LINEDOWN(CVantixCanvas::OnScrollStep)
    EVT_SCROLLWIN_PAGEUP(CVantixCanvas::OnScrollStep)
    EVT_SCROLLWIN_PAGEDOWN(CVantixCanvas::OnScrollStep)
    EVT_MOUSEWHEEL(CVantixCanvas::OnWheel)
wxEND_EVENT_TABLE()

CVantixCanvas::CVantixCanvas(wxWindow* parent, CVantixView* view)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE),
      m_view(view) {
    SetBackgroundColour(*wxWHITE);
    SetScrollRate(1, 1);
    SetVirtualSize(0, 0);
}

void CVantixCanvas::SetScrollSizes(int width, int height) {
    if (width == m_extentW && height == m_extentH) return;
    m_extentW = width;
    m_extentH = height;
    // One scroll unit per pixel, so that the extent is the picture's size exactly (a larger unit
    // rounds it up to whole units, and the view would scroll past the picture's edge).
    SetVirtualSize(width, height);
}

void CVantixCanvas::OnScrollStep(wxScrollWinEvent& event) {
    const wxEventType type = event.GetEventType();
    const bool page = type == wxEVT_SCROLLWIN_PAGEUP || type == wxEVT_SCROLLWIN_PAGEDOWN;
    const bool back = type == wxEVT_SCROLLWIN_LINEUP || type == wxEVT_SCROLLWIN_PAGEUP;
    ScrollSteps(event.GetOrientation() == wxVERTICAL, page, back ? -1 : 1);
}

void CVantixCanvas::OnWheel(wxMouseEvent& event) {
    // A notch moves the usual number of lines, a line being a step of the view, not a pixel.
    m_wheelRest += event.GetWheelRotation();
    const int delta = std::max(1, event.GetWheelDelta());
    const int notches = m_wheelRest / delta;
    m_wheelRest -= notches * delta;
    if (!notches) return;
    const bool vertical = event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL;
    // Up and left are positive rotations of the vertical and horizontal wheels respectively.
    ScrollSteps(vertical, false, (vertical ? -notches : notches) * std::max(1, event.GetLinesPerAction()));
}

void CVantixCanvas::ScrollSteps(bool vertical, bool page, int count) {
    // A page is a tenth of the extent and a line a tenth of a page, at least one pixel.
    const int extent = std::max(0, vertical ? m_extentH : m_extentW);
    const int step = std::max(1, page ? extent / 10 : extent / 100);
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    const wxSize client = GetClientSize();
    const int last = std::max(0, extent - (vertical ? client.GetHeight() : client.GetWidth()));
    const int to = int(std::clamp<int64_t>(int64_t(vertical ? y : x) + int64_t(step) * count, 0, last));
    if (vertical) Scroll(-1, to);
    else Scroll(to, -1);
}

void CVantixCanvas::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (m_view) m_view->OnDraw(&dc);
}

CVantixDoc* CVantixView::GetDocument() const { return wxStaticCast(wxView::GetDocument(), CVantixDoc); }

bool CVantixView::OnCreate(wxDocument* doc, long flags) {
    if (!wxView::OnCreate(doc, flags)) return false;
    wxFrame* frame = wxStaticCast(wxTheApp->GetTopWindow(), wxFrame);
    SetFrame(frame);
    m_canvas = new CVantixCanvas(frame, this);
    EnablePictureDrag(m_canvas, [this](const wxPoint& at) { return IsOnPicture(at); }, [this] { return CurrentPicture(); });
    frame->SendSizeEvent();
    Activate(true);
    OnInitialUpdate();
    return true;
}

bool CVantixView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow)) return false;
    if (m_canvas) m_canvas->DetachView();
    Activate(false);
    return true;
}

void CVantixView::OnInitialUpdate() {
    CxImage image;
    if (image.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP)) {
        const uint32_t scale = m_canvas ? uint32_t(std::max(1, int(m_canvas->GetContentScaleFactor() + 0.5))) : 1;
        SetScrollSizes(int((image.GetWidth() + scale - 1) / scale), int((image.GetHeight() + scale - 1) / scale));
    }
    if (m_canvas) m_canvas->Refresh();
    // The frame stays maximised: it is not shrunk to the picture.
}

void CVantixView::OnUpdate(wxView*, wxObject*) {
    if (!m_canvas) return;
    m_canvas->Refresh();
    m_canvas->Update();
}

void CVantixView::SetScrollSizes(int width, int height) {
    if (m_canvas) m_canvas->SetScrollSizes(width, height);
}

void CVantixView::OnDraw(wxDC* dc) {
    CVantixDoc* doc = GetDocument();
    if (!doc || !dc) return;
    // A failed load keeps the last picture: a missing or damaged file never blanks the view.
    doc->m_image.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    const CxImage& img = doc->m_image;
    // On a scaled screen (HiDPI) the picture keeps one picture pixel per device pixel: logical
    // units are `scale` pixels. Printing has no window and draws at one dot per pixel.
    const int scale = dc->GetWindow() ? std::max(1, int(dc->GetWindow()->GetContentScaleFactor() + 0.5)) : 1;
    CDCDrawTarget target(*dc, scale, 1, 0);  // the picture stands at (1, 0) of the view
    if (img.IsValid()) {
        // Only what needs painting, in tiles: the window system refuses bitmaps over 32767 pixels a
        // side, and a huge picture would cost its whole size on every paint.
        wxCoord cx = 0, cy = 0, cw = 0, ch = 0;
        dc->GetClippingBox(&cx, &cy, &cw, &ch);
        if (cw <= 0 || ch <= 0) {
            cx = cy = 0;
            cw = wxCoord(img.GetWidth()) / scale + 2;
            ch = wxCoord(img.GetHeight()) / scale + 1;
            if (m_canvas && dc->IsKindOf(CLASSINFO(wxClientDC))) {
                m_canvas->CalcUnscrolledPosition(0, 0, &cx, &cy);
                const wxSize client = m_canvas->GetClientSize();
                cw = client.GetWidth();
                ch = client.GetHeight();
            }
        }
        // The clip box in picture pixels, started on a whole logical unit.
        constexpr int kTile = 2048;  // a multiple of every scale
        int64_t x0 = std::max<int64_t>(0, (int64_t(cx) - 1) * scale), y0 = std::max<int64_t>(0, int64_t(cy) * scale);
        x0 -= x0 % scale;
        y0 -= y0 % scale;
        const int64_t x1 = std::min<int64_t>(img.GetWidth(), (int64_t(cx) + cw) * scale);
        const int64_t y1 = std::min<int64_t>(img.GetHeight(), (int64_t(cy) + ch) * scale);
        for (int64_t ty = y0; ty < y1; ty += kTile)
            for (int64_t tx = x0; tx < x1; tx += kTile)
                img.DrawPart(target, 0, 0, uint32_t(tx), uint32_t(ty), uint32_t(std::min<int64_t>(kTile, x1 - tx)),
                             uint32_t(std::min<int64_t>(kTile, y1 - ty)));
    }
    if (img.IsValid()) SetScrollSizes(int((img.GetWidth() + uint32_t(scale) - 1) / uint32_t(scale)),
                                      int((img.GetHeight() + uint32_t(scale) - 1) / uint32_t(scale)));
    else SetScrollSizes(0, 0);
}

// ---- printing: one page, one dot per pixel, top-left ----

namespace {

class CVantixPrintout : public wxPrintout {
public:
    explicit CVantixPrintout(CVantixView* view) : wxPrintout("Vantix"), m_view(view) {}
    bool OnPrintPage(int page) override {
        if (page != 1 || !GetDC()) return false;
        m_view->OnDraw(GetDC());
        return true;
    }
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
        *minPage = *maxPage = *from = *to = 1;
    }

private:
    CVantixView* m_view;
};

}  // namespace

wxPrintout* CVantixView::OnCreatePrintout() { return new CVantixPrintout(this); }

bool CVantixView::PrintDirect(const wxString& printer, const wxString& port, std::string* failure) {
    // Direct printing makes a PostScript page and hands it to lpr (or keeps it, for a
    // "FILE:<path>" port), so that it needs no dialog and no desktop print service. The toolkit's
    // own hand-over to lpr says nothing useful when it fails: we start lpr ourselves.
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    const bool toFile = port.Upper().StartsWith("FILE:") && port.length() > 5;
    CScratchFolder scratch;  // the page waits here for the print program
    const wxString page = toFile ? port.Mid(5) : wxString::FromUTF8(scratch.Path("page.ps"));
    wxPrintDialogData data;
    wxPrintData& pd = data.GetPrintData();
    if (!printer.empty()) pd.SetPrinterName(printer);
    pd.SetPrintMode(wxPRINT_MODE_FILE);
    pd.SetFilename(page);
    wxPrinter p(&data);
    CVantixPrintout printout(this);
    bool made = false;
    {
        wxLogNull quiet;  // a failure is told once, below, not in a box of the toolkit's
        made = (toFile || scratch.IsValid()) && p.Print(nullptr, &printout, false);
    }
    SpoolResult spooled;
    if (made && !toFile) spooled = SpoolPostScript(page.utf8_string(), printer.utf8_string());
    if (made && spooled.outcome == SpoolResult::Printed) return true;
    if (failure)
        *failure = !made && toFile ? "The page could not be written to \"" + page.utf8_string() + "\", so nothing was printed."
                                   : PrintFailureText(spooled, !made);
    return false;
}

void CVantixView::OnFilePrint(wxCommandEvent&) {
    wxPrinter p;
    CVantixPrintout printout(this);
    p.Print(GetFrame(), &printout, true);
}

void CVantixView::OnFilePrintDirect(wxCommandEvent&) { PrintDirect(wxEmptyString, wxEmptyString); }

void CVantixView::OnFilePrintPreview(wxCommandEvent&) {
    auto* preview = new wxPrintPreview(new CVantixPrintout(this), new CVantixPrintout(this));
    if (!preview->IsOk()) {
        delete preview;
        return;
    }
    auto* frame = new wxPreviewFrame(preview, GetFrame(), "Print Preview");
    frame->Initialize();
    frame->Show();
}
