// The program's settings: an XDG config file under "Vantix" (recent files and the help page address).
#pragma once

#include <wx/string.h>

class wxConfigBase;

// Opens (creating the folder if needed) $XDG_CONFIG_HOME/Vantix/Vantix.conf and makes it the
// process's configuration object. Returns it; the caller owns it through wxConfigBase::Set.
wxConfigBase* OpenSettings();

// The help page address: setting "HelpPage", with a default whose path is "help.htm".
wxString HelpPageAddress();
inline constexpr const char* kDefaultHelpPage = "https://lumora.example.com/vantix/help.htm";

// Asks the desktop to open `address` (xdg-open with an argument vector, no shell). Failures are silent.
void OpenHelpPage(const wxString& address);
