// The Capture Window dialog: the list refresh and the ways into the capture.
#include "capture_dlg.h"

#include <wx/app.h>
#include <wx/docview.h>
#include <wx/msgdlg.h>

#include <unistd.h>

#include <map>

#include "capture/window_list.h"
#include "dialogs/dlg_template.h"
#include "res/app_icon.h"
#include "res/ids.h"

std::array<vxplat::WindowId, 100> g_windowTable{};
int g_selectedRow = 0;

namespace {

constexpr int kCaptureTimerId = 1234;
constexpr int kRefreshMs = 30000;

const DlgItem kCaptureItems[] = {
    {DlgItem::DefButton, wxID_OK, "&OK", 100, 14, 50, 14},
    {DlgItem::ListReport, IDC_WINDOW_LIST, "List1", 7, 32, 336, 211},
    {DlgItem::DefButton, wxID_CANCEL, "&CAPTURE", 161, 15, 50, 14},
};

}  // namespace

wxBEGIN_EVENT_TABLE(CCaptureWindowDlg, wxDialog)
    EVT_TIMER(kCaptureTimerId, CCaptureWindowDlg::OnTimer)
    EVT_BUTTON(wxID_OK, CCaptureWindowDlg::OnOkButton)
    EVT_LIST_ITEM_SELECTED(IDC_WINDOW_LIST, CCaptureWindowDlg::OnListItemChanged)
    EVT_LIST_ITEM_DESELECTED(IDC_WINDOW_LIST, CCaptureWindowDlg::OnListItemChanged)
    EVT_BUTTON(wxID_CANCEL, CCaptureWindowDlg::OnCaptureButton)
    EVT_LIST_COL_CLICK(IDC_WINDOW_LIST, CCaptureWindowDlg::OnHeaderItemClick)
    EVT_LIST_ITEM_ACTIVATED(IDC_WINDOW_LIST, CCaptureWindowDlg::OnListDblClk)
    EVT_CHAR_HOOK(CCaptureWindowDlg::OnCharHook)
    EVT_CLOSE(CCaptureWindowDlg::OnClose)
wxEND_EVENT_TABLE()

CCaptureWindowDlg::CCaptureWindowDlg(ICaptureHost& host, wxWindow* parent, vxplat::IWindowSystem& system)
    : wxDialog(parent, wxID_ANY, wxEmptyString), m_host(host), m_system(system), m_timer(this, kCaptureTimerId) {
    std::map<int, wxWindow*> c;
    BuildDialog(this, {"Capture Window", 350, 250, SansDialogFont(), kCaptureItems, std::size(kCaptureItems)}, &c);
    m_list = static_cast<wxListCtrl*>(c[IDC_WINDOW_LIST]);
    m_captureButton = static_cast<wxButton*>(c[wxID_CANCEL]);
    SetPosition(ConvertDialogToPixels(wxPoint(0, 20)));
    SetIcons(AppIconBundle());
    // What the dialog does when it opens: button off, the column, the timer, the first fill.
    m_captureButton->Enable(false);
    m_list->InsertColumn(0, "Active Windows' Titles", wxLIST_FORMAT_CENTRE, 600);
    // A double-click anywhere in the list runs the capture; the list itself reports only those on
    // a row. The rows' area is the generic list's main window, a child apart from the header's
    // (its class is private to the toolkit: it is found among the children by its address).
    for (wxWindow* child : m_list->GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(m_list->m_mainWin))
            child->Bind(wxEVT_LEFT_DCLICK, &CCaptureWindowDlg::OnListAreaDblClk, this);
    m_timer.Start(kRefreshMs);
    RefreshList();
}

void CCaptureWindowDlg::RefreshList() {
    m_list->DeleteAllItems();
    m_rowCount = 0;
    m_mark = -1;
    // None of the program's own windows is listed: the main window, this dialog (listed on the
    // timer's refreshes, when it is on screen) and the boxes it opens.
    static const vxplat::ProcessId self = vxplat::ProcessId(::getpid());
    for (const ListedWindow& row : ListCaptureWindows(m_system, m_host.OwnWindow(), g_windowTable.size(), self)) {
        g_windowTable[size_t(m_rowCount)] = row.window;
        m_list->InsertItem(m_rowCount, wxString::FromUTF8(row.title));
        ++m_rowCount;
    }
    // Where the desktop lists no window of other programs (Wayland through the portal), the rows
    // that stand for its own chooser and for the window shared last time come last.
    for (const vxplat::WindowId standIn : {m_system.LastSharedWindow(), m_system.ChooserWindow()}) {
        if (!standIn || m_rowCount >= int(g_windowTable.size())) continue;
        g_windowTable[size_t(m_rowCount)] = standIn;
        m_list->InsertItem(m_rowCount, wxString::FromUTF8(m_system.GetWindowText(standIn)));
        ++m_rowCount;
    }
    // Where the user can point at a window on the screen, the row that does so comes last.
    if (const vxplat::WindowId picker = m_system.PickerWindow(); picker && m_rowCount < int(g_windowTable.size())) {
        g_windowTable[size_t(m_rowCount)] = picker;
        m_list->InsertItem(m_rowCount, wxString::FromUTF8(vxplat::kPickerRowText));
        ++m_rowCount;
    }
}

void CCaptureWindowDlg::OnTimer(wxTimerEvent&) { RefreshList(); }

void CCaptureWindowDlg::OnOkButton(wxCommandEvent&) { EndModal(wxID_OK); }

void CCaptureWindowDlg::OnListItemChanged(wxListEvent& event) {
    // A row chosen with the mouse or the keys is selected and focused.
    const long item = event.GetIndex();
    if (event.GetEventType() == wxEVT_LIST_ITEM_SELECTED) m_mark = int(item);
    const bool chosen = item >= 0 && m_list->GetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED) ==
                                         (wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_captureButton->Enable(event.GetEventType() == wxEVT_LIST_ITEM_SELECTED || chosen);
}

void CCaptureWindowDlg::OnListAreaDblClk(wxMouseEvent& event) {
    int flags = 0;
    if (m_list->HitTest(event.GetPosition(), flags) != wxNOT_FOUND) {
        event.Skip();  // on a row: the list reports it as an activation
        return;
    }
    OnCapture();
}

void CCaptureWindowDlg::OnCharHook(wxKeyEvent& event) {
    // Esc is the dialog's cancel command, which is the capture button's; with no row marked it
    // only closes the dialog, so that the user can always leave it.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        if (m_mark < 0) EndModal(wxID_CANCEL);
        else OnCapture();
        return;
    }
    event.Skip();
}

void CCaptureWindowDlg::OnClose(wxCloseEvent&) {
    if (m_captureButton->IsEnabled() && m_mark >= 0) OnCapture();
    else EndModal(wxID_CANCEL);
}

int CCaptureWindowDlg::OnCapture() {
    // A live window in a marked row is needed. With no row marked since the list was filled (a
    // header click, a double-click or the button after a refresh) nothing happens and the dialog
    // stays open for a choice; a window that has gone is reported.
    const int row = m_mark;
    if (row < 0 || row >= m_rowCount || row >= int(g_windowTable.size())) return 0;
    // The window the user is asked about is the one captured, even if the list is refreshed while
    // the question is open.
    const vxplat::WindowId target = g_windowTable[size_t(row)];
    // The window is picked on the screen once this dialog has left it (see PickAndCapture).
    if (target == m_system.PickerWindow()) {
        g_selectedRow = row;
        m_pickRequested = true;
        EndModal(wxID_OK);
        return 0;
    }
    if (!m_system.IsWindow(target)) {
        wxMessageBox("The chosen window has closed. Please choose another one.", "Vantix", wxOK | wxICON_INFORMATION, this);
        RefreshList();
        m_captureButton->Enable(false);
        m_list->SetFocus();  // keys (Esc) still reach the dialog: a disabled button takes none
        return 0;
    }

    if (wxMessageBox("The previous Image on the client area will be deleted. do you want to continue?", "Confirmation",
                     wxYES_NO, this) != wxYES)
        return 0;
    EndModal(wxID_OK);
    g_selectedRow = row;
    // The desktop's chooser opens while this procedure waits: this dialog and the confirmation
    // leave the screen first, so that neither is offered in the chooser nor left unpainted.
    if (target == m_system.ChooserWindow() || target == m_system.LastSharedWindow()) {
        Hide();
        wxTheApp->Yield(true);
    }

    return CaptureAndShow(m_system, target, m_host);
}

int CCaptureWindowDlg::CaptureAndShow(vxplat::IWindowSystem& system, vxplat::WindowId target, ICaptureHost& host) {
    const CaptureResult result = RunCapture(system, target, host, kWorkingImageFile);
    // The view learns of the new picture through the document.
    if (wxDocManager* docs = wxDocManager::GetDocumentManager())
        if (wxDocument* doc = docs->GetCurrentDocument()) doc->UpdateAllViews();
    // A chooser closed without sharing is the user's choice: the previous picture stays, silently.
    if (result.outcome != CaptureOutcome::Captured && result.outcome != CaptureOutcome::Cancelled)
        wxMessageBox(wxString::FromUTF8(CaptureFailureText(result)), "Vantix", wxOK | wxICON_EXCLAMATION,
                     wxTheApp->GetTopWindow());
    return result.outcome == CaptureOutcome::Captured ? 1 : 0;
}

CCaptureWindowDlg::Picking CCaptureWindowDlg::PickAndCapture(vxplat::IWindowSystem& system, ICaptureHost& host) {
    // Vantix leaves the screen before it is frozen for the pick, and comes back after it.
    const vxplat::WindowId own = host.OwnWindow();
    host.HideOwnWindow();
    system.WaitHidden(own, 1000);
    vxplat::WindowId picked = 0;
    const vxplat::GrabStatus st = system.PickWindow(picked);
    host.ShowOwnWindow();
    if (wxTheApp) wxTheApp->Yield(true);
    // Escape or a right click (or the desktop's screenshot UI closed without a picture): back to the list.
    if (st == vxplat::GrabStatus::Cancelled || st == vxplat::GrabStatus::ScreenshotEnded) return Picking::Cancelled;
    if (st != vxplat::GrabStatus::Ok || !picked) {
        wxMessageBox(wxString::FromUTF8(std::string("No window could be picked: ") + vxplat::toString(st) + "."), "Vantix",
                     wxOK | wxICON_EXCLAMATION, wxTheApp->GetTopWindow());
        return Picking::Done;
    }
    // The picked window goes through the usual confirmation and capture; declined, back to the list.
    if (wxMessageBox("The previous Image on the client area will be deleted. do you want to continue?", "Confirmation",
                     wxYES_NO, wxTheApp->GetTopWindow()) != wxYES)
        return Picking::Cancelled;
    CaptureAndShow(system, picked, host);
    return Picking::Done;
}
