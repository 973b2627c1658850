// CResizeDlg: the Resize Screen Grab dialog (template 137): new size in pixels or percent,
// optionally keeping the aspect ratio.
#pragma once

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "imagekit/cximage.h"

class CResizeDlg : public wxDialog {
public:
    explicit CResizeDlg(wxWindow* parent = nullptr);
    ~CResizeDlg() override { m_sizeImage.Destroy(); }

    int m_keepWidth = 0;   // 1 while box 1006 is checked: the width drives
    int m_keepHeight = 0;  // 1 while box 1007 is checked: the height drives
    int32_t m_width = 0;
    int32_t m_height = 0;
    int m_pixels = 1;
    int m_percent = 0;

private:
    // The framework's data exchange: read validates the two fields, in order, and stops at the
    // first that is not an integer (message, focus and selection back there); write never raises
    // change notifications.
    bool ReadFields();
    void WriteFields();

    void OnPercent(wxCommandEvent&);
    void OnPixels(wxCommandEvent&);
    void OnKeepWidth(wxCommandEvent&) { KeepAxis(kWidth); }
    void OnKeepHeight(wxCommandEvent&) { KeepAxis(kHeight); }
    void OnChangeWidth(wxCommandEvent&) { ChangeAxis(kWidth); }
    void OnChangeHeight(wxCommandEvent&) { ChangeAxis(kHeight); }
    void OnOK(wxCommandEvent&);
    // The width and the height behave alike, each with the other as its follower.
    enum Axis { kWidth = 0, kHeight = 1 };
    void KeepAxis(Axis axis);
    void ChangeAxis(Axis axis);
    // The present picture size as the dialog learns it while the user types.
    void ReadPresentSize(float& w, float& h);

    wxCheckBox* m_keepWidthBox = nullptr;
    wxCheckBox* m_keepHeightBox = nullptr;
    wxTextCtrl* m_widthEdit = nullptr;
    wxTextCtrl* m_heightEdit = nullptr;
    wxRadioButton* m_pixelsRadio = nullptr;
    wxRadioButton* m_percentRadio = nullptr;
    CxImage m_sizeImage;  // scratch object: read for its size only
    wxDECLARE_EVENT_TABLE();
};
