// One picture of all top-level windows for a list walk: order, visibility, owner and title, read with
// all requests pipelined over xcb (two round trips for any number of windows).
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "desktop.h"
#include "platform/platform.h"

namespace vxplat::x11 {

struct Snapshot {
    struct Info {
        bool visible = false;
        ProcessId pid = 0;
        std::string title;
    };
    std::vector<WindowId> order;  // topmost first
    std::unordered_map<WindowId, Info> info;
};

// The top-level windows in stacking order, topmost first.
std::vector<WindowId> TopLevels(Desktop& desktop);

// Visibility (WM_STATE; panels and desktop windows are not counted), owner (X-Resource, then
// _NET_WM_PID) and title (_NET_WM_NAME, then WM_NAME, cut to 255 bytes) of each window.
void FillInfo(Desktop& desktop, xcb_connection_t* xcb, const std::vector<WindowId>& windows, Snapshot& s);

// `s` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string s, size_t max);

}  // namespace vxplat::x11
