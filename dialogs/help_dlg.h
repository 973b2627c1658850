// The Help dialog (template 138): the keyboard commands and a way to the online help page.
#pragma once

#include <wx/dialog.h>

#include <functional>

class CHelpDlg : public wxDialog {
public:
    // `moreHelp` is what the More Help button does (the program opens its help page).
    explicit CHelpDlg(std::function<void()> moreHelp, wxWindow* parent = nullptr);

private:
    void OnMoreHelp(wxCommandEvent& event);
    std::function<void()> m_moreHelp;
    wxDECLARE_EVENT_TABLE();
};
