// wayfire's views and outputs as its IPC tells them (window-rules/list-views, list-outputs), in
// layout coordinates, and the order that stands for stacking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sway/json.h"

namespace vxplat::wayfire {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Box&) const = default;
};

struct Output {
    int64_t id = 0;
    std::string name;
    Box area;      // its place in the layout
    Box workArea;  // the part windows may take (less panels), in the layout
};

struct View {
    int64_t id = 0;  // the view id of wayfire's methods
    uint32_t pid = 0;
    std::string title;
    // `geometry` as wayfire tells it: output-local and relative to the workspace shown, so a view
    // on another workspace lies off its output. It includes what the decoration plugin draws
    // (title bar and border) and leaves out a client-drawn shadow.
    Box local;
    Box frame;   // `local` in the layout
    Box client;  // the program's own surface where it lies inside the frame (server-side decoration), else the frame
    int64_t output = 0;
    bool minimized = false;
    bool maximized = false;  // tiled on all four edges
    bool tiled = false;      // tiled on any edge: wayfire (or simple-tile) places it
    bool fullscreen = false;
    bool activated = false;
    uint64_t focusTime = 0;  // last-focus-timestamp
};

// False when `json` is not a list (wayfire answered with an error).
bool ParseOutputs(const sway::Json& json, std::vector<Output>& out);
// The application windows (role "toplevel", mapped) of the list, placed by `outputs`, in an order
// that stands for stacking, topmost first: wayfire tells no stacking order, but raises a view when it
// takes the focus, so shown views come first, most recently focused first, then minimised ones.
bool ParseViews(const sway::Json& json, const std::vector<Output>& outputs, std::vector<View>& out);

}  // namespace vxplat::wayfire
