// CVantixApp: start-up from the command line, the application's commands and shut-down.
#include "vantix_app.h"

#include <wx/config.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/clipboard_handover.h"
#include "app/command_line.h"
#include "res/ids.h"
#include "app/main_frame.h"
#include "app/session.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "capture/capture_dlg.h"
#include "dialogs/about_dlg.h"
#include "dialogs/help_dlg.h"
#include "view/file_ops.h"
#include "view/vantix_doc.h"
#include "view/picture_transfer.h"
#include "view/vantix_view.h"
#include "view/working_users.h"

wxIMPLEMENT_APP_NO_MAIN(CVantixApp);

int main(int argc, char** argv) {
    // --help and --version answer on the terminal, and a command line that cannot start is refused
    // there, without the toolkit and so without a display.
    const CommandLine cl = ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (cl.action == CommandLine::Help || cl.action == CommandLine::Version) {
        std::fputs(cl.action == CommandLine::Help ? kVantixUsage : VantixVersionText(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (cl.action == CommandLine::Refused) {
        std::fprintf(stderr, "vantix: %s\n", cl.refusal.c_str());
        return 1;
    }
    return wxEntry(argc, argv);
}

namespace {

// The framework's document manager with the four-entry recent-file list.
class CDocManager : public wxDocManager {
public:
    // Initialised here rather than in the base constructor, where our history factory is not yet seen.
    CDocManager() : wxDocManager(0, false) { Initialize(); }
    wxFileHistory* OnCreateFileHistory() override { return new wxFileHistory(4); }
};

}  // namespace

wxBEGIN_EVENT_TABLE(CVantixApp, wxApp)
    EVT_MENU(ID_APP_ABOUT, CVantixApp::OnAppAbout)
    EVT_MENU(ID_ABOUT, CVantixApp::OnAppAbout)
    EVT_MENU(ID_CAPTURE_WINDOW, CVantixApp::OnCaptureWindow)
    EVT_MENU(ID_EXIT, CVantixApp::OnExit)
    EVT_MENU(ID_HELP, CVantixApp::OnShowHelp)
wxEND_EVENT_TABLE()

CVantixApp::~CVantixApp() {
    // Only the last copy of the program working in this folder deletes the picture; a print run
    // never deletes a picture it did not make.
    if (!m_printRun) WorkingFolderUsers().DeleteIfLast(kWorkingImageFile);
}

bool CVantixApp::Initialize(int& argc, wxChar** argv) {
    m_wayland = IsWaylandSession(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
    if (m_wayland) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            std::fputs(kNoXWaylandMessage, stderr);
            return false;
        }
        ::setenv("GDK_BACKEND", "x11", 1);
    }
    return wxApp::Initialize(argc, argv);
}

void CVantixApp::TellAboutWaylandOnce() {
    wxConfigBase* config = wxConfigBase::Get(false);
    if (!m_wayland || !config || config->ReadBool("WaylandNoticeShown", false)) return;
    // Said only where windows are missing from the list: not where the compositor lists them all.
    const std::string notice = vxplat::SessionNotice();
    if (notice.empty()) return;
    config->Write("WaylandNoticeShown", true);
    config->Flush();
    wxMessageBox(wxString::FromUTF8(notice), "Vantix", wxOK | wxICON_INFORMATION, m_mainFrame);
}

bool CVantixApp::OnInit() {
    SetAppName("Vantix");
    SetAppDisplayName("Vantix");  // caption of the framework's message boxes
    WorkingFolderUsers().Join();
    wxConfigBase* config = OpenSettings();

    m_docManager = new CDocManager;
    m_docManager->FileHistoryLoad(*config);
    new wxDocTemplate(m_docManager, "Vantix", "*", "", "", "Vantix.Document", "Vantix Document",
                      CLASSINFO(CVantixDoc), CLASSINFO(CVantixView), wxTEMPLATE_VISIBLE);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
    CommandLine cl = ParseCommandLine(args);
    m_printRun = cl.action == CommandLine::Print || cl.action == CommandLine::PrintTo;
    if (cl.action == CommandLine::Dde) return false;  // no document, no window: nothing to do
    if (cl.action == CommandLine::Refused) {  // main() refuses it first, unless the toolkit took an argument
        std::fprintf(stderr, "vantix: %s\n", cl.refusal.c_str());
        m_exitCode = 1;
        m_endAfterInit = true;
        return true;
    }

    m_mainFrame = new CMainFrame(m_docManager);
    SetTopWindow(m_mainFrame);

    if (cl.action == CommandLine::New) {
        m_docManager->CreateNewDocument();
    } else {
        wxDocument* doc = m_docManager->CreateDocument(wxString::FromUTF8(cl.file), wxDOC_SILENT);
        if (!doc) {
            // Start-up fails with status 1: a print run says why on the terminal, as its other
            // failures do; a window start says it in a box of the program's own.
            std::string why = DocumentOpenFailure(cl.file);
            if (why.empty()) why = "The document \"" + cl.file + "\" could not be opened.";
            if (m_printRun)
                std::fprintf(stderr, "vantix: %s Nothing was printed.\n", why.c_str());
            else
                wxMessageBox(wxString::FromUTF8(why), "Vantix", wxOK | wxICON_ERROR);
            m_mainFrame->Destroy();
            m_exitCode = 1;
            m_endAfterInit = true;
            return true;
        }
        m_docManager->AddFileToHistory(wxFileName(doc->GetFilename()).GetAbsolutePath());
    }

    if (cl.action == CommandLine::Print || cl.action == CommandLine::PrintTo) {
        // Nothing printed is said on the terminal in one sentence, and in the exit status.
        std::string failure = "There is no view to print, so nothing was printed.";
        auto* view = wxDynamicCast(m_docManager->GetCurrentView(), CVantixView);
        if (!view || !view->PrintDirect(wxString::FromUTF8(cl.printer), wxString::FromUTF8(cl.port), &failure)) {
            std::fprintf(stderr, "vantix: %s\n", failure.c_str());
            m_exitCode = 1;
        }
        m_mainFrame->Destroy();
        m_endAfterInit = true;
        return true;
    }

    m_mainFrame->ShowMaximized();
    m_mainFrame->Update();
    CallAfter([this] { TellAboutWaylandOnce(); });
    return true;
}

int CVantixApp::OnRun() {
    if (m_endAfterInit) return m_exitCode;
    return wxApp::OnRun();
}

int CVantixApp::OnExit() {
    // The copied picture outlives us where a clipboard manager takes it; dragged files do not.
    if (PictureOnClipboard()) HandClipboardToManager(ClipboardRequestsServed, PictureOnClipboard);
    RemoveDraggedFiles();
    if (m_docManager) {
        if (wxConfigBase* config = wxConfigBase::Get(false)) {
            m_docManager->FileHistorySave(*config);
            config->Flush();
        }
        delete m_docManager;
        m_docManager = nullptr;
    }
    return wxApp::OnExit();
}

void CVantixApp::OnAppAbout(wxCommandEvent&) {
    CAboutDlg dlg;
    dlg.ShowModal();
}

void CVantixApp::OnCaptureWindow(wxCommandEvent&) {
    // The list; where its row for pointing at a window was chosen, the pick (and the list again
    // when the pick was cancelled).
    for (;;) {
        CCaptureWindowDlg dlg(*m_mainFrame);
        dlg.ShowModal();
        if (!dlg.PickRequested() ||
            CCaptureWindowDlg::PickAndCapture(vxplat::System(), *m_mainFrame) != CCaptureWindowDlg::Picking::Cancelled)
            return;
    }
}

void CVantixApp::OnShowHelp(wxCommandEvent&) {
    CHelpDlg dlg([] { OpenHelpPage(HelpPageAddress()); });
    dlg.ShowModal();
}

void CVantixApp::OnExit(wxCommandEvent&) {
    // Straight to the end of the message loop: no close request, no prompt.
    WorkingFolderUsers().DeleteIfLast(kWorkingImageFile);
    ExitMainLoop();
}
