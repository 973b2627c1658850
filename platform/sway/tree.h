// sway's window tree (the reply to get_tree) as a flat list of windows, topmost first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxplat::sway {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Box&) const = default;
};

struct Window {
    int64_t id = 0;          // the container id: the window's id in sway's commands
    uint32_t pid = 0;
    std::string title;       // UTF-8, as sway has it (null titles are empty)
    std::string appId;
    uint64_t x11Window = 0;  // the X id of an XWayland window, 0 for a native one
    Box frame;               // as drawn: title bar, border and content, in layout coordinates
    Box client;              // the program's own surface
    Box geometry;            // the window's part of its surface (a client-side shadow lies outside), surface-relative
    std::string toplevel;    // its ext-foreign-toplevel identifier (sway 1.11 and later), else empty
    bool floating = false;
    bool focused = false;
    bool visible = false;    // on a shown workspace and not behind another tab
    bool fullscreen = false;
    bool hidden = false;     // in the scratchpad: shown again by a focus
    std::string output;      // the output whose workspace holds it
    Box area;                // the usable area of its workspace (the output less bars)
};

// The windows in an order that stands for stacking, topmost first: the focused output and workspace
// first, floating windows above tiled ones, and within each the most recently focused first;
// scratchpad windows last. False when `json` is not a tree of sway's.
bool ParseTree(std::string_view json, std::vector<Window>& out);

}  // namespace vxplat::sway
