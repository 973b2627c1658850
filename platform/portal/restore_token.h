// The portal's restore token, kept between runs so that the window shared last time can be
// shared again without the chooser. Both programs read and write the same file.
#pragma once

#include <string>

namespace vxplat::portal {

// $XDG_CONFIG_HOME/Vantix/screencast-token (~/.config when unset).
std::string RestoreTokenPath();
// $XDG_CONFIG_HOME/Vantix/screencast-monitor-token: the token of the monitors shared for screen
// grabs, kept apart from the window's.
std::string MonitorRestoreTokenPath();
// The stored token, empty when none (or unreadable).
std::string LoadRestoreToken(const std::string& path = RestoreTokenPath());
// Replaces the stored token (mode 0600; an empty token removes the file). False when it could not.
bool SaveRestoreToken(const std::string& token, const std::string& path = RestoreTokenPath());

}  // namespace vxplat::portal
