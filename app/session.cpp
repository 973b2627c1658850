// The session kind and what the user is told about it.
#include "session.h"

#include <cstring>

bool IsWaylandSession(const char* sessionType, const char* waylandDisplay) {
    if (sessionType && std::strcmp(sessionType, "wayland") == 0) return true;
    return waylandDisplay && *waylandDisplay;
}

const char* const kWaylandNotice =
    "This is a Wayland session.\n\n"
    "Vantix lists and captures the windows of X11 programs, which run here through XWayland. "
    "Windows of programs that use Wayland directly are not listed: choose the row \"Choose a window "
    "on the desktop\u2026\" in Capture Window, and pick the window in the desktop's own chooser. It is "
    "captured as it stands (the desktop does not let Vantix move or raise it).";

const char* const kNoXWaylandMessage =
    "vantix: this Wayland session has no X display (XWayland is not running), and Vantix can only "
    "capture X11 windows.\n";
