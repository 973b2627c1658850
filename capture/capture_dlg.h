// CCaptureWindowDlg: the list of windows to grab (template 130).
#pragma once

#include <wx/dialog.h>

class CCaptureWindowDlg : public wxDialog {
public:
    explicit CCaptureWindowDlg(wxWindow* parent = nullptr);
};
