// The session kind and what the user is told about it.
#include "session.h"

#include <cstring>

bool IsWaylandSession(const char* sessionType, const char* waylandDisplay) {
    if (sessionType && std::strcmp(sessionType, "wayland") == 0) return true;
    return waylandDisplay && *waylandDisplay;
}

const char* const kNoXWaylandMessage =
    "vantix: this Wayland session has no X display (XWayland is not running), and Vantix can only "
    "capture X11 windows.\n";
