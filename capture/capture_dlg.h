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

    // True when the dialog ended for the row "Pick a window on the screen…": the caller runs
    // PickAndCapture once the dialog is gone.
    bool PickRequested() const { return m_pickRequested; }
    // The pick with Vantix off the screen, then the confirmation and the capture of the window
    // picked. Cancelled (Escape, a right click, the confirmation declined): the list opens again.
    enum class Picking { Done, Cancelled };
    static Picking PickAndCapture(vxplat::IWindowSystem& system, ICaptureHost& host);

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
    // The capture of `target`, the view told, a failure said: 1 after a capture.
    static int CaptureAndShow(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host);

    ICaptureHost& m_host;
    vxplat::IWindowSystem& m_system;
    wxListCtrl* m_list = nullptr;
    wxButton* m_captureButton = nullptr;
    wxTimer m_timer;
    int m_rowCount = 0;
    // The list's selection mark: the row selected last since the list was filled (a click on the
    // empty part clears the selection, not the mark); -1 before any.
    int m_mark = -1;
    bool m_pickRequested = false;
    wxDECLARE_EVENT_TABLE();
};
