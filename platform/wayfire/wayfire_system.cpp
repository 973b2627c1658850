// wayfire's desktop behind the platform interface. Its IPC tells each view's frame (the decoration
// plugin's title bar and border included), output-local on the workspace shown; a view on another
// workspace lies off its output until focus-view brings that workspace to view. Focus also raises
// and unminimises. Maximised is tiled on all edges, grabbed as it stands (the IPC has no maximise);
// a view wayfire tiles stays where it is, any other moves to the work area's corner.
#include "wayfire_system.h"

#include <cstdlib>
#include <cstring>

#include "ipc.h"
#include "platform/wayland/screencopy_system.h"
#include "views.h"

namespace vxplat::wayfire {

namespace {

// The views and outputs of one reading.
struct Desk {
    std::vector<View> views;  // topmost first
    std::vector<Output> outputs;
};

std::string IdData(const char* key, WindowId w) { return std::string("{\"") + key + "\":" + std::to_string(w) + "}"; }

// A walk reads wayfire anew unless a reading of this moment serves (see Moment).
class WayfireSystem final : public wayland::ScreenCopySystem {
public:
    WayfireSystem() : ScreenCopySystem("wayfire", Walk::WithinMoment) {}

    // True when wayfire answers the view list (the `ipc-rules` plugin is loaded).
    // The reading serves the first walk too, when it comes within the moment.
    bool Open(const std::string& path) { return m_ipc.Connect(path) && ReadAfresh(); }

    void ActivateWindow(WindowId w) override {
        // Focus raises the view, unminimises it and shows its workspace.
        if (!Method("window-rules/focus-view", IdData("id", w))) return;
        WaitFor([&] {
            View v;
            return !Native(w, v) || (v.activated && !v.minimized && Shown(v));
        }, 500);
    }

    void ShowWindow(WindowId w, int command) override {
        View v;
        if (!Native(w, v) || !v.minimized || command == kShowMinimized || command == kShowHide) return;
        // Restore: wm-actions where it is loaded, else the focus (which unminimises too).
        if (!Method("wm-actions/set-minimized", "{\"view_id\":" + std::to_string(w) + ",\"state\":false}"))
            Method("window-rules/focus-view", IdData("id", w));
        WaitFor([&] { return !Native(w, v) || !v.minimized; }, 500);
    }

    void MoveToTopLeft(WindowId w) override {
        View v;
        if (!Native(w, v)) return;
        if (!v.tiled && !v.fullscreen) {
            const Output* o = OutputOf(v);
            if (o && !(v.frame.x == o->workArea.x && v.frame.y == o->workArea.y)) {
                // configure-view takes the frame, output-local, with its size.
                const int x = o->workArea.x - o->area.x, y = o->workArea.y - o->area.y;
                const Box before = v.frame;
                if (Method("window-rules/configure-view", "{\"id\":" + std::to_string(w) + ",\"geometry\":{\"x\":" +
                                                              std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                                              ",\"width\":" + std::to_string(v.local.w) +
                                                              ",\"height\":" + std::to_string(v.local.h) + "}}"))
                    WaitFor([&] { return !Native(w, v) || !(v.frame == before); }, 500);
            }
        }
        ActivateWindow(w);  // raises it above the others
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        View v;
        cx = cy = 0;
        if (!Native(w, v)) return;
        if (const Output* o = OutputOf(v)) {
            cx = o->workArea.w + 4;
            cy = o->workArea.h + 4;
        }
    }

    bool Connected() override { return m_ipc.Connected(); }

    WindowId GetActiveWindow() override {
        Json r;
        if (!m_ipc.Call("window-rules/get-focused-view", "", r) || r["result"].Text() != "ok") return 0;
        const int64_t id = r["info"]["id"].Int(-1);
        return id > 0 ? WindowId(id) : 0;
    }

    // On the workspace shown, or minimised (the restore brings it there), as wayfire has it now.
    bool OnCurrentDesktop(WindowId w) override {
        View v;
        return !Native(w, v) || Shown(v) || v.minimized;
    }

    // The screen through the wlroots screen copy, as on sway.
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        return m_copier.GrabScreen({area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
    }

    // Windows come from the screen copy, which is opaque and holds no shadow apart from what lies
    // under it.
    std::string WhyNoAlpha() override { return "Vantix takes wayfire's windows from its screen copy, which holds no transparency"; }
    std::string WhyNoShadow() override { return "wayfire's screen copy holds no window's shadow apart from the screen under it"; }

    std::string WindowIdText(WindowId w) override { return std::to_string(w); }

    // Our own windows are XWayland windows, whose X ids wayfire does not tell: ours is the view of
    // this process.
    WindowId FromToolkitWindow(uint64_t) override { return OwnWindow(); }

private:
    static Rect ToRect(const Box& b) { return {b.x, b.y, b.right(), b.bottom()}; }

    // The views as records; the views and outputs are kept for wayfire's own actions. Maximised
    // is tiled on all edges (or fullscreen); a view counts as hidden once minimised.
    bool Read(std::vector<WindowRecord>& out) override {
        out.clear();
        if (!ReadDesk(m_desk)) {
            m_desk = {};
            return false;
        }
        for (const View& v : m_desk.views)
            out.push_back({WindowId(v.id), v.pid, v.title, ToRect(v.frame), ToRect(v.client),
                           v.minimized ? kShowMinimized : (v.maximized || v.fullscreen) ? kShowMaximized : kShowNormal, !v.minimized,
                           v.activated});
        return true;
    }

    bool ReadDesk(Desk& d) {
        Json outputs, views;
        // The lists come back as arrays; an error object ("No such method found!") means the
        // plugin is not loaded.
        if (!m_ipc.Call("window-rules/list-outputs", "", outputs) || outputs.kind != Json::Array) return false;
        if (!m_ipc.Call("window-rules/list-views", "", views) || views.kind != Json::Array) return false;
        return ParseOutputs(outputs, d.outputs) && ParseViews(views, d.outputs, d.views);
    }

    // The view `w` as wayfire has it now, with what only wayfire tells.
    bool Native(WindowId w, View& v) {
        Now();
        return FindIn(m_desk.views, v, [&](const View& x) { return WindowId(x.id) == w; });
    }

    const Output* OutputOf(const View& v) {
        Now();
        for (const Output& o : m_desk.outputs)
            if (o.id == v.output) return &o;
        return m_desk.outputs.empty() ? nullptr : &m_desk.outputs.front();
    }

    // On its output's workspace shown: some of it lies on the output.
    bool Shown(const View& v) {
        const Output* o = OutputOf(v);
        if (!o) return false;
        const Box& b = v.local;
        return b.right() > 0 && b.bottom() > 0 && b.x < o->area.w && b.y < o->area.h;
    }

    // Calls a method that answers {"result": "ok"} when done.
    bool Method(const std::string& method, const std::string& data) {
        Drop();
        Json r;
        return m_ipc.Call(method, data, r) && r["result"].Text() == "ok";
    }

    Ipc m_ipc;
    Desk m_desk;  // wayfire's own views and outputs of the last reading
};

bool WayfireSession() {
    // wayfire names itself to its children; the socket's own name is the other sign.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop && std::strstr(desktop, "wayfire")) return true;
    return std::getenv("WAYFIRE_SOCKET") || std::getenv("WAYFIRE_CONFIG_FILE");
}

}  // namespace

std::unique_ptr<IWindowSystem> MakeWayfireSystem(Found& found) {
    found = WayfireSession() ? Found::NoIpc : Found::NotWayfire;
    const std::string path = SocketPath();
    if (path.empty()) return nullptr;
    auto s = std::make_unique<WayfireSystem>();
    if (!s->Open(path)) return nullptr;
    found = Found::Ipc;
    return s;
}

}  // namespace vxplat::wayfire
