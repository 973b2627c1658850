// CVantixApp: start-up, shut-down and the application-level commands.
#pragma once

#include <wx/app.h>
#include <wx/docview.h>

class CMainFrame;

class CVantixApp : public wxApp {
public:
    CVantixApp() = default;
    ~CVantixApp() override;  // deletes the working image file

    // Before the toolkit starts: in a Wayland session the toolkit is told to use XWayland, since
    // the window operations are X11's; without an X display the program stops with a message.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    CMainFrame* GetMainFrame() const { return m_mainFrame; }

    // Command handlers.
    void OnAppAbout(wxCommandEvent& event);
    void OnCaptureWindow(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnShowHelp(wxCommandEvent& event);

private:
    wxDocManager* m_docManager = nullptr;
    CMainFrame* m_mainFrame = nullptr;
    bool m_endAfterInit = false;  // print-only or failed start: no message loop
    int m_exitCode = 0;           // of such a start: 1 when it failed or nothing was printed
    bool m_printRun = false;      // started to print: it deletes no working picture
    bool m_wayland = false;
    void TellAboutWaylandOnce();
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CVantixApp);
