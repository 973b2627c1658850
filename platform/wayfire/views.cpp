// wayfire's view and output lists.
#include "views.h"

#include <algorithm>


namespace vxplat::wayfire {

namespace {

using sway::Json;

Box ToBox(const Json& j) {
    return {int(j["x"].Int()), int(j["y"].Int()), int(j["width"].Int()), int(j["height"].Int())};
}

// Shared edges count as inside, so a box lies inside itself.
bool Inside(const Box& in, const Box& out) {
    return in.x >= out.x && in.y >= out.y && in.right() <= out.right() && in.bottom() <= out.bottom();
}

}  // namespace

bool ParseOutputs(const Json& j, std::vector<Output>& out) {
    out.clear();
    if (j.kind != Json::Array) return false;
    for (const Json& o : j.items) {
        Output x;
        x.id = o["id"].Int(-1);
        x.name = o["name"].Text();
        x.area = ToBox(o["geometry"]);
        const Box wa = ToBox(o["workarea"]);  // output-local
        // An output at x 1920 with a work area starting at 0,30 gets 1920,30 in the layout.
        // Without a work area object the whole output serves.
        x.workArea = o["workarea"].kind == Json::Object ? Box{x.area.x + wa.x, x.area.y + wa.y, wa.w, wa.h} : x.area;
        out.push_back(std::move(x));
    }
    return true;
}

bool ParseViews(const Json& j, const std::vector<Output>& outputs, std::vector<View>& out) {
    out.clear();
    if (j.kind != Json::Array) return false;
    for (const Json& v : j.items) {
        // Panels, backgrounds, popups and X11 menus are views too; only application windows count.
        if (v["role"].Text() != "toplevel" || !v["mapped"].Truth()) continue;
        View x;
        x.id = v["id"].Int(-1);
        if (x.id < 0) continue;
        // Clamped before the cast, since -1 would become a huge unsigned pid.
        x.pid = uint32_t(std::max<int64_t>(0, v["pid"].Int()));
        x.title = v["title"].Text();
        x.output = v["output-id"].Int(-1);
        // A view whose output is not in the list keeps a zero offset, so its frame equals its
        // local box.
        int ox = 0, oy = 0;
        for (const Output& o : outputs)
            if (o.id == x.output) ox = o.area.x, oy = o.area.y;
        x.local = ToBox(v["geometry"]);
        x.frame = {x.local.x + ox, x.local.y + oy, x.local.w, x.local.h};
        Box base = ToBox(v["base-geometry"]);
        base.x += ox;
        base.y += oy;
        // Both boxes are in the layout by now. A frame 100,100 of 800x600 and a base 104,130 of
        // 792x566 give the base, ending at 896,696 within 900,700. A base reaching past the frame
        // gives the frame.
        x.client = v["base-geometry"].kind == Json::Object && Inside(base, x.frame) ? base : x.frame;
        x.minimized = v["minimized"].Truth();
        const int64_t edges = v["tiled-edges"].Int();
        // Each edge is one bit: 15 is maximised and tiled, 5 only tiled.
        x.maximized = (edges & 15) == 15;
        x.tiled = edges != 0;
        x.fullscreen = v["fullscreen"].Truth();
        x.activated = v["activated"].Truth();
        const Json& t = v["last-focus-timestamp"];
        // Zero, for a missing or non-positive time, sorts behind every focused view in its group.
        x.focusTime = t.kind == Json::Number && t.number > 0 ? uint64_t(t.number) : 0;
        out.push_back(std::move(x));
    }
    // Stable, so views with equal focus times keep the order of wayfire's list.
    std::stable_sort(out.begin(), out.end(), [](const View& a, const View& b) {
        if (a.minimized != b.minimized) return !a.minimized;
        return a.focusTime > b.focusTime;
    });
    return true;
}

}  // namespace vxplat::wayfire
