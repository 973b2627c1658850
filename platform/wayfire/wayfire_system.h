// The desktop of wayfire with its IPC plugins (`ipc`, `ipc-rules`): windows, focus and moves through
// its IPC socket, pixels through the wlroots screen copy of the window's rectangle.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat::wayfire {

enum class Found { NotWayfire, NoIpc, Ipc };

// The back end when wayfire's IPC socket answers window-rules/list-views; null otherwise, with
// `found` telling whether this is a wayfire session whose IPC plugins are not loaded (NoIpc).
std::unique_ptr<IWindowSystem> MakeWayfireSystem(Found& found);

}  // namespace vxplat::wayfire
