// The Help dialog (template 138): the keyboard commands and a way to the online help page.
#pragma once

#include <wx/dialog.h>

class CHelpDlg : public wxDialog {
public:
    explicit CHelpDlg(wxWindow* parent = nullptr);

private:
    void OnMoreHelp(wxCommandEvent& event);
    wxDECLARE_EVENT_TABLE();
};
