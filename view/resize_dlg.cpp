// The Resize Screen Grab dialog: modes, keep-aspect boxes and the follower field.
#include "resize_dlg.h"

#include <wx/msgdlg.h>

#include <map>

#include "res/ids.h"
#include "dialogs/dlg_template.h"
#include "view/resize_math.h"

namespace {

// Lets the user choose a new picture size in pixels or percent, with one field able to drive the
// other. The int members hold the state: WriteFields copies them to the controls, ReadFields
// copies them back. An edit runs ChangeAxis, which reads both fields and, if that side's box is
// checked, recomputes the other side and writes both. After OK the caller reads m_pixels, m_width
// and m_height from the object.
const DlgItem kResizeItems[] = {
    {DlgItem::DefButton, wxID_OK, "OK", 21, 92, 50, 14},
    {DlgItem::Button, wxID_CANCEL, "Cancel", 88, 93, 50, 14},
    {DlgItem::Static, -1, "Width", 11, 44, 20, 8},
    {DlgItem::Edit, IDC_WIDTH, "", 33, 41, 36, 14},
    {DlgItem::Static, -1, "Height", 9, 65, 22, 8},
    {DlgItem::Edit, IDC_HEIGHT, "", 34, 62, 36, 14},
    {DlgItem::RadioGroup, IDC_PERCENT, "Percent", 11, 21, 41, 10},
    {DlgItem::Check, IDC_KEEP_WIDTH, "Keep  Aspect  Ratio", 71, 44, 79, 10},
    {DlgItem::Radio, IDC_PIXELS, "Pixels", 58, 21, 34, 10},
    {DlgItem::Check, IDC_KEEP_HEIGHT, "Keep  Aspect  Ratio", 71, 65, 79, 10},
};

}  // namespace

wxBEGIN_EVENT_TABLE(CResizeDlg, wxDialog)
    EVT_RADIOBUTTON(IDC_PERCENT, CResizeDlg::OnPercent)
    EVT_RADIOBUTTON(IDC_PIXELS, CResizeDlg::OnPixels)
    EVT_CHECKBOX(IDC_KEEP_WIDTH, CResizeDlg::OnKeepWidth)
    EVT_CHECKBOX(IDC_KEEP_HEIGHT, CResizeDlg::OnKeepHeight)
    EVT_TEXT(IDC_WIDTH, CResizeDlg::OnChangeWidth)
    EVT_TEXT(IDC_HEIGHT, CResizeDlg::OnChangeHeight)
    EVT_BUTTON(wxID_OK, CResizeDlg::OnOK)
wxEND_EVENT_TABLE()

CResizeDlg::CResizeDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxEmptyString) {
    CxImage present;
    present.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    m_width = int32_t(present.GetWidth());
    m_height = int32_t(present.GetHeight());

    std::map<int, wxWindow*> c;
    BuildDialog(this, {"Resize Screen Grab", 157, 114, SansDialogFont(), kResizeItems, std::size(kResizeItems)}, &c);
    m_keepWidthBox = static_cast<wxCheckBox*>(c[IDC_KEEP_WIDTH]);
    m_keepHeightBox = static_cast<wxCheckBox*>(c[IDC_KEEP_HEIGHT]);
    m_widthEdit = static_cast<wxTextCtrl*>(c[IDC_WIDTH]);
    m_heightEdit = static_cast<wxTextCtrl*>(c[IDC_HEIGHT]);
    m_percentRadio = static_cast<wxRadioButton*>(c[IDC_PERCENT]);
    m_pixelsRadio = static_cast<wxRadioButton*>(c[IDC_PIXELS]);
    WriteFields();
    CentreOnParent();
}

// ChangeValue sends no text event, unlike SetValue. ChangeAxis ends here while handling such an
// event, so SetValue would call it again from within itself.
void CResizeDlg::WriteFields() {
    m_widthEdit->ChangeValue(wxString::Format("%d", m_width));
    m_heightEdit->ChangeValue(wxString::Format("%d", m_height));
    if (m_pixels) m_pixelsRadio->SetValue(true);
    if (m_percent) m_percentRadio->SetValue(true);
}

// Values are stored one by one: with "50" and "x" the width becomes 50, while the height and both
// mode flags keep their old values.
bool CResizeDlg::ReadFields() {
    wxTextCtrl* edits[2] = {m_widthEdit, m_heightEdit};
    int32_t* members[2] = {&m_width, &m_height};
    for (int i = 0; i < 2; ++i) {
        std::optional<int32_t> v = ParseInteger(edits[i]->GetValue().utf8_string());
        if (!v) {
            wxMessageBox("Please enter an integer.", "Vantix", wxOK | wxICON_EXCLAMATION, this);
            edits[i]->SetFocus();
            edits[i]->SelectAll();
            return false;
        }
        *members[i] = *v;
    }
    m_pixels = m_pixelsRadio->GetValue() ? 1 : 0;
    m_percent = m_percentRadio->GetValue() ? 1 : 0;
    return true;
}

// Switching mode drops what was typed; 100 percent stands for the present size.
void CResizeDlg::OnPercent(wxCommandEvent&) {
    m_width = m_height = 100;
    m_percent = 1;
    m_pixels = 0;
    WriteFields();
}

void CResizeDlg::OnPixels(wxCommandEvent&) {
    CxImage present;
    present.Load(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
    m_width = int32_t(present.GetWidth());
    m_height = int32_t(present.GetHeight());
    m_percent = 0;
    m_pixels = 1;
    WriteFields();
}

// The two boxes exclude each other: checking one locks the other side's field, since it is now
// computed, and unchecks the other box. Unchecking frees the field and leaves its value.
void CResizeDlg::KeepAxis(Axis axis) {
    const int other = 1 - axis;
    wxCheckBox* const box[2] = {m_keepWidthBox, m_keepHeightBox};
    wxTextCtrl* const edit[2] = {m_widthEdit, m_heightEdit};
    int* const keep[2] = {&m_keepWidth, &m_keepHeight};
    if (box[axis]->GetValue()) {
        edit[other]->Enable(false);
        edit[axis]->Enable(true);
        box[other]->SetValue(false);  // no click notification
        *keep[axis] = 1;
        *keep[other] = 0;
        // Runs after the keep flags are set, because ChangeAxis tests them; the follower is then
        // updated at once, without waiting for an edit.
        ChangeAxis(axis);
    } else {
        edit[other]->Enable(true);
        *keep[axis] = 0;
    }
}

void CResizeDlg::ReadPresentSize(float& w, float& h) {
    // A failed read keeps the size read last (the scratch object remembers it after Destroy).
    m_sizeImage.Load(kWorkingImageFile, CXIMAGE_FORMAT_UNKNOWN);
    w = float(m_sizeImage.GetWidth());
    h = float(m_sizeImage.GetHeight());
    m_sizeImage.Destroy();
}

// The driving field changed: with its box checked, the follower takes the same percent or the
// pixel size that keeps the present aspect ratio.
void CResizeDlg::ChangeAxis(Axis axis) {
    const int other = 1 - axis;
    float present[2];
    ReadPresentSize(present[kWidth], present[kHeight]);
    ReadFields();  // on failure the members keep their last valid values
    int32_t* const value[2] = {&m_width, &m_height};
    const bool keeps = (axis == kWidth ? m_keepWidth : m_keepHeight) == 1;
    if (!keeps) return;
    // With a present size of 800 x 600 and 400 typed as the width, the height becomes 600 / 800 x
    // 400 = 300. In percent mode 50 is simply copied as 50.
    if (m_pixels == 1)
        *value[other] = FollowerPixels(present[axis], present[other], *value[axis]);
    else if (m_percent == 1)
        *value[other] = *value[axis];
    else
        return;
    WriteFields();
}

// A field that is not a 32-bit integer keeps the dialog open; a negative size passes here and is
// refused later by NewPictureSize.
void CResizeDlg::OnOK(wxCommandEvent&) {
    if (ReadFields()) EndModal(wxID_OK);
}
