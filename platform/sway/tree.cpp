// Flattens sway's tree: outputs hold workspaces, workspaces hold tiled and floating containers, and
// the leaves are the windows. Every level lists its children in focus order too, which orders the walk.
#include "tree.h"

#include <algorithm>

#include "json.h"

namespace vxplat::sway {

namespace {

Box BoxOf(const Json& j) {
    return {int(j["x"].Int()), int(j["y"].Int()), int(j["width"].Int()), int(j["height"].Int())};
}

// The children of `node`, floating ones first, each group in the node's focus order (most recent
// first); children missing from the focus list keep their place after the others.
std::vector<const Json*> Children(const Json& node) {
    std::vector<const Json*> out;
    const Json& focus = node["focus"];
    for (const char* group : {"floating_nodes", "nodes"}) {
        const Json& list = node[group];
        std::vector<const Json*> kids;
        for (const Json& k : list.items) kids.push_back(&k);
        auto rank = [&](const Json* k) {
            const int64_t id = (*k)["id"].Int(-1);
            for (size_t i = 0; i < focus.items.size(); ++i)
                if (focus.items[i].Int(-2) == id) return i;
            return focus.items.size();
        };
        std::stable_sort(kids.begin(), kids.end(), [&](const Json* a, const Json* b) { return rank(a) < rank(b); });
        out.insert(out.end(), kids.begin(), kids.end());
    }
    return out;
}

struct Walk {
    std::vector<Window>& out;
    std::vector<Window> scratch;

    void Node(const Json& node, const std::string& output, const Box& area, bool scratchpad) {
        const std::string& type = node["type"].Text();
        std::string out_ = output;
        Box area_ = area;
        bool scratch_ = scratchpad;
        if (type == "output") {
            out_ = node["name"].Text();
            area_ = BoxOf(node["rect"]);
            scratch_ = out_ == "__i3";
        } else if (type == "workspace") {
            area_ = BoxOf(node["rect"]);
            scratch_ = scratchpad || node["name"].Text() == "__i3_scratch";
        }
        const bool leaf = (type == "con" || type == "floating_con") && node["nodes"].items.empty() &&
                          node["floating_nodes"].items.empty() && node["pid"].kind == Json::Number;
        if (leaf) {
            Window w;
            w.id = node["id"].Int();
            w.pid = uint32_t(node["pid"].Int());
            w.title = node["name"].Text();
            w.appId = node["app_id"].Text();
            w.x11Window = uint64_t(node["window"].Int());
            const Box rect = BoxOf(node["rect"]), deco = BoxOf(node["deco_rect"]), win = BoxOf(node["window_rect"]);
            // rect holds the borders and the content; the title bar (deco_rect) stands above it.
            w.frame = {rect.x, rect.y - deco.h, rect.w, rect.h + deco.h};
            w.client = {rect.x + win.x, rect.y + win.y, win.w, win.h};
            w.geometry = BoxOf(node["geometry"]);
            w.toplevel = node["foreign_toplevel_identifier"].Text();
            w.floating = type == "floating_con";
            w.focused = node["focused"].Truth();
            w.visible = node["visible"].Truth();
            w.fullscreen = node["fullscreen_mode"].Int() != 0;
            w.hidden = scratch_;
            w.output = out_;
            w.area = area_;
            (scratch_ ? scratch : out).push_back(std::move(w));
            return;
        }
        for (const Json* k : Children(node)) Node(*k, out_, area_, scratch_);
    }
};

}  // namespace

bool ParseTree(std::string_view json, std::vector<Window>& out) {
    out.clear();
    Json root;
    if (!ParseJson(json, root) || root.kind != Json::Object || root["type"].Text() != "root") return false;
    Walk walk{out, {}};
    walk.Node(root, "", {}, false);
    // A fullscreen window covers the rest of its workspace: it leads.
    std::stable_partition(out.begin(), out.end(), [](const Window& w) { return w.fullscreen && w.visible; });
    out.insert(out.end(), walk.scratch.begin(), walk.scratch.end());
    return true;
}

}  // namespace vxplat::sway
