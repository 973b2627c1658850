// The windows the Capture Window dialog lists, in its order, apart from any toolkit (the dialog and
// the command-line grabber read the same list).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

struct ListedWindow {
    vxplat::WindowId window = 0;
    vxplat::ProcessId pid = 0;
    std::string title;
};

// The visible top-level windows of every process whose modules can be read, process by process,
// each process's windows in stacking order; windows without a title, "Program Manager", `own` and
// every window of the process `ownProcess` (0: none) are left out. At most `limit` windows are
// looked at (the dialog's table holds 100). Where the desktop lists windows without a process
// (ListsWindowsWithoutProcess), those follow, with process id 0.
std::vector<ListedWindow> ListCaptureWindows(vxplat::IWindowSystem& system, vxplat::WindowId own, size_t limit,
                                             vxplat::ProcessId ownProcess = 0);
