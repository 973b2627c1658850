// Settings file location and the help page.
#include "settings.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

// Installs the process-wide settings object, which the help address is then read from. Call
// OpenSettings first: HelpPageAddress never creates a configuration object and returns the default
// address when none is set.
wxConfigBase* OpenSettings() {
    wxString base;
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || base.empty()) base = wxGetHomeDir() + "/.config";
    wxFileName file(base + "/Vantix", "Vantix.conf");
    {
        wxLogNull quiet;  // an unwritable home only costs the recent-file list
        wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL);
    }
    auto* config = new wxFileConfig("Vantix", "Vantix", file.GetFullPath(), wxEmptyString,
                                    wxCONFIG_USE_LOCAL_FILE);
    // Set hands back the previous object, which is ours to delete; null is harmless.
    delete wxConfigBase::Set(config);
    return config;
}

wxString HelpPageAddress() {
    wxString address = kDefaultHelpPage;
    if (wxConfigBase* config = wxConfigBase::Get(false)) config->Read("HelpPage", &address, kDefaultHelpPage);
    return address;
}

void OpenHelpPage(const wxString& address) {
    wxLogNull quiet;
    const wxScopedCharBuffer utf8 = address.utf8_str();
    const char* argv[] = {"xdg-open", utf8.data(), nullptr};
    // Zero means no process was started; a later failure of xdg-open itself doesn't reach the
    // fallback.
    if (wxExecute(const_cast<char**>(argv), wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE) == 0)
        wxLaunchDefaultBrowser(address);
}
