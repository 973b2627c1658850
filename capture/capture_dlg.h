// CCaptureWindowDlg: the list of windows to grab (template 130) and the capture procedure.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <array>

#include "capture/capture_procedure.h"
#include "platform/platform.h"

// Row i of the list shows the window in entry i. Never cleared; entries past the row count hold
// what earlier refreshes left there.
extern std::array<vxplat::WindowId, 100> g_windowTable;
extern int g_selectedRow;

class CCaptureWindowDlg : public wxDialog {
public:
    // `host` is the program's main window, which the capture hides and brings back.
    explicit CCaptureWindowDlg(ICaptureHost& host, wxWindow* parent = nullptr,
                               vxplat::IWindowSystem& system = vxplat::System());

    void RefreshList();
    // The capture procedure: 0 when nothing was captured, 1 after a capture.
    int OnCapture();

private:
    void OnTimer(wxTimerEvent&);
    void OnOkButton(wxCommandEvent&);
    void OnCaptureButton(wxCommandEvent&) { OnCapture(); }
    void OnListItemChanged(wxListEvent&);
    void OnHeaderItemClick(wxListEvent&) { OnCapture(); }
    void OnListDblClk(wxListEvent&) { OnCapture(); }
    void OnListAreaDblClk(wxMouseEvent&);
    void OnCharHook(wxKeyEvent&);
    void OnClose(wxCloseEvent&);

    ICaptureHost& m_host;
    vxplat::IWindowSystem& m_system;
    wxListCtrl* m_list = nullptr;
    wxButton* m_captureButton = nullptr;
    wxTimer m_timer;
    int m_rowCount = 0;
    // The list's selection mark: the row selected last since the list was filled (a click on the
    // empty part clears the selection, not the mark); -1 before any.
    int m_mark = -1;
    wxDECLARE_EVENT_TABLE();
};
