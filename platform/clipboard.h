// The clipboard for a program that ends before anyone pastes (vantix-grab): a background process
// owns the desktop's clipboard and serves the data until another program takes the clipboard over.
// No X11 or Wayland type here; the serving itself is the back ends' (wayland/data_control.cpp where
// the compositor offers wlroots data-control, else x11/clipboard_server.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxplat {

enum class ClipboardStatus {
    Ok,
    NoDisplay,  // no display whose clipboard can be served (no data-control, no X display)
    NotOwned,   // the window system did not hand us the clipboard
    Failed,     // the background process could not be started or did not report in time
};
const char* toString(ClipboardStatus status);

// Whether a clipboard can be served here: the compositor named by $WAYLAND_DISPLAY offers data-control,
// or the X display named by $DISPLAY opens (XWayland too).
ClipboardStatus ClipboardAvailable();

// Starts the background process, which takes the clipboard and offers `data` as `mimeType` (on X11
// with TARGETS and TIMESTAMP), and returns once it owns the clipboard (Ok) or has failed, after at most
// `timeoutMs`. Data-control is preferred to an X display when both are there. The process has its own
// display connection, leaves the caller's standard streams and current folder, and ends when another
// program takes the clipboard or the display closes.
ClipboardStatus OfferOnClipboard(const std::string& mimeType, std::vector<uint8_t> data, uint32_t timeoutMs = 5000);

}  // namespace vxplat
