// CVantixView: paints the working image file at (1, 0) on every paint, and carries the Save Image,
// Resize and print commands.
#pragma once

#include <wx/docview.h>
#include <wx/scrolwin.h>

#include <string>

class CVantixDoc;
class CVantixView;
class CxImage;

// The scrolling window in the frame's client area that the view draws into.
class CVantixCanvas : public wxScrolledCanvas {
public:
    CVantixCanvas(wxWindow* parent, CVantixView* view);
    void DetachView() { m_view = nullptr; }
    // Scroll extent in pixels; a page step of a tenth of the extent and a line step of a tenth of
    // a page, as the framework's defaults.
    void SetScrollSizes(int width, int height);

private:
    void OnPaint(wxPaintEvent& event);
    void OnScrollStep(wxScrollWinEvent& event);
    void OnWheel(wxMouseEvent& event);
    // Scrolls by `count` lines or pages (negative: up or left), within the extent.
    void ScrollSteps(bool vertical, bool page, int count);
    CVantixView* m_view;
    int m_extentW = -1, m_extentH = -1;
    int m_wheelRest = 0;  // wheel rotation short of a notch
    wxDECLARE_EVENT_TABLE();
};

class CVantixView : public wxView {
public:
    CVantixView() = default;

    bool OnCreate(wxDocument* doc, long flags) override;
    bool OnClose(bool deleteWindow) override;
    void OnDraw(wxDC* dc) override;
    void OnInitialUpdate();
    // The working picture changed (a capture): paint it at once.
    void OnUpdate(wxView* sender, wxObject* hint) override;
    wxPrintout* OnCreatePrintout() override;
    // The frame's caption is fixed: the document's name never reaches it.
    void OnChangeFilename() override {}

    CVantixDoc* GetDocument() const;
    CVantixCanvas* GetCanvas() const { return m_canvas; }

    // Prints one page at once, without a dialog, on the named printer (the default one when empty);
    // a port "FILE:<path>" prints into that file. False when nothing was printed, with one sentence
    // that says why in `failure`.
    bool PrintDirect(const wxString& printer, const wxString& port, std::string* failure = nullptr);

    // Command handlers.
    void OnSaveImage(wxCommandEvent& event);
    void OnResizeImage(wxCommandEvent& event);
    void OnFilePrint(wxCommandEvent& event);
    void OnFilePrintDirect(wxCommandEvent& event);
    void OnFilePrintPreview(wxCommandEvent& event);
    // Ctrl+C: the picture on the clipboard; nothing without a picture.
    void OnEditCopy(wxCommandEvent& event);

private:
    void SetScrollSizes(int width, int height);
    // The picture as a paint would show it now (null when there is none), and whether a point of the
    // canvas lies on the picture as shown.
    const CxImage* CurrentPicture();
    bool IsOnPicture(const wxPoint& canvasPoint) const;
    CVantixCanvas* m_canvas = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CVantixView);
    wxDECLARE_EVENT_TABLE();
};
