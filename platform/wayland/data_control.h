// The Wayland side of serving the clipboard from a background process (see platform/clipboard.h),
// through the wlroots data-control protocol (sway and other wlroots compositors, KWin).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace vxplat::wayland {

// True when $WAYLAND_DISPLAY is set and its compositor offers data-control and a seat.
bool CanServeClipboard();

// Opens its own connection to the compositor named by $WAYLAND_DISPLAY, sets a data source offering
// `data` as `mimeType` as the seat's selection and writes the data to every reader until another
// program takes the clipboard over (and the transfers then in progress have ended) or the compositor
// goes away. `owned` is called once: with Ok when the clipboard is ours, else with the reason, and
// then this returns at once. Meant for a process of its own; SIGPIPE must be ignored.
ClipboardStatus ServeClipboard(const std::string& mimeType, const std::vector<uint8_t>& data,
                               const std::function<void(ClipboardStatus)>& owned);

}  // namespace vxplat::wayland
