// GNOME's monitors as mutter arranges them (org.gnome.Mutter.DisplayConfig.GetCurrentState, open
// to any program of the session): each logical monitor's connector name, place and scale.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct _GVariant;

namespace vxplat::portal {

// The monitors, in the layout's coordinates; empty when mutter does not answer on the session bus.
std::vector<Monitor> DisplayConfigMonitors(int timeoutMs = 2000);
// The same from GetCurrentState's reply (a GVariant of type (ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})).
std::vector<Monitor> MonitorsFromState(_GVariant* state);
// GNOME Shell's version as it tells it on the session bus (empty where no GNOME Shell answers).
std::string ShellVersion(int timeoutMs = 2000);

}  // namespace vxplat::portal
