// The desktop of sway (and any compositor that speaks its IPC): windows from the IPC tree, pixels
// through the wlroots screen copy.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat::sway {

// The back end when sway's IPC answers ($SWAYSOCK, else the socket sway makes in
// $XDG_RUNTIME_DIR); null otherwise.
std::unique_ptr<IWindowSystem> MakeSwaySystem();

}  // namespace vxplat::sway
