// Linked into the programs that build the desktops' modules in (the GUI, the tests): they are used
// from the start, none loaded.
#include "platform/desktops.h"

namespace {

const bool used = (vxplat::UseDesktops(vxplat::DesktopsModule::Wlroots, vxplat::WlrootsDesktops()),
                   vxplat::UseDesktops(vxplat::DesktopsModule::KWin, vxplat::KWinDesktops()),
                   vxplat::UseDesktops(vxplat::DesktopsModule::Portal, vxplat::PortalDesktops()),
                   vxplat::UseDesktops(vxplat::DesktopsModule::Notify, vxplat::NotifyDesktops()), true);

}  // namespace
