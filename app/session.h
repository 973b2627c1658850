// What kind of desktop session the program runs in, from its environment.
#pragma once

// True in a Wayland session (XDG_SESSION_TYPE=wayland, or a WAYLAND_DISPLAY set): there only the
// windows of X11 programs, shown through XWayland, can be listed and grabbed.
bool IsWaylandSession(const char* sessionType, const char* waylandDisplay);

// What is printed when a Wayland session offers no X display at all.
extern const char* const kNoXWaylandMessage;
