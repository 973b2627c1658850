// The X11 side of serving the clipboard from a background process (see platform/clipboard.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace vxplat::x11 {

// True when the display named by $DISPLAY opens.
bool CanOpenDisplay();

// Opens its own connection to the display named by $DISPLAY, takes the CLIPBOARD selection and
// serves `data` as `mimeType` until another program takes the clipboard over. `owned` is called once:
// with Ok when the clipboard is ours, else with the reason, and then this returns at once. Meant for
// a process of its own: when the display closes, the process ends (_exit(0)).
ClipboardStatus ServeClipboard(const std::string& mimeType, const std::vector<uint8_t>& data,
                               const std::function<void(ClipboardStatus)>& owned);

}  // namespace vxplat::x11
