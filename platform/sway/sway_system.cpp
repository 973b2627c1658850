// sway's desktop behind the platform interface. What sway cannot do is decided here: it has no
// minimised or maximised state (restore and maximise change nothing), and it places tiled windows
// itself (only a floating window moves to the corner); the frame it draws (title bar and border)
// is part of the window as seen.
#include "sway_system.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ipc.h"
#include "json.h"
#include "platform/wayland/screencopy_system.h"
#include "platform/wayland/shm_pixels.h"
#include "platform/wlroots/toplevels.h"
#include "tree.h"

namespace vxplat::sway {

namespace {

std::string SocketPath() {
    if (const char* s = std::getenv("SWAYSOCK"); s && *s) return s;
    // Outside sway's own children (a shell over ssh, say) the socket is found where sway makes it.
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!run || !*run) return {};
    const std::string pattern = std::string(run) + "/sway-ipc." + std::to_string(::getuid()) + ".*.sock";
    glob_t g{};
    std::string path;
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) path = g.gl_pathv[0];
    ::globfree(&g);
    return path;
}

class SwaySystem final : public wayland::ScreenCopySystem {
public:
    SwaySystem() : ScreenCopySystem("sway", Walk::Afresh) {}

    bool Open(const std::string& path) {
        std::string reply;
        if (!m_ipc.Connect(path) || !m_ipc.Request(IpcType::GetVersion, "", reply)) return false;
        Json r;
        if (ParseJson(reply, r)) m_version = r["human_readable"].Text();
        return true;
    }

    void ActivateWindow(WindowId w) override {
        if (!Command(w, "focus")) return;
        WaitFor([&] {
            WindowRecord r;
            return !Find(w, r, false) || (r.active && r.shown);
        }, 500);
    }

    // Restore and maximise have nothing to act on: sway's windows are tiled or floating.
    void ShowWindow(WindowId, int) override {}

    void MoveToTopLeft(WindowId w) override {
        Window info;
        if (!Native(w, info)) return;
        if (info.floating && !info.fullscreen) {
            // The command places the container's outer corner; the frame as seen is checked and
            // the move corrected once if sway counts it otherwise.
            int x = info.area.x, y = info.area.y;
            for (int attempt = 0; attempt < 2 && !(info.frame.x == info.area.x && info.frame.y == info.area.y); ++attempt) {
                const Box before = info.frame;
                if (!Command(w, "move absolute position " + std::to_string(x) + " " + std::to_string(y))) return;
                WaitFor([&] { return !Native(w, info) || !(info.frame == before); }, 500);
                x += info.area.x - info.frame.x;  // what is still missing, should sway count otherwise
                y += info.area.y - info.frame.y;
            }
        }
        Command(w, "focus");  // raises a floating window above the others
    }

    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        Window info;
        cx = cy = 0;
        if (!Native(w, info)) return;
        cx = info.area.w + 4;
        cy = info.area.h + 4;
    }

    bool Connected() override { return m_ipc.Connected(); }

    // The outputs as the compositor tells every client (wl_output and xdg-output), less those
    // sway has disabled (sway 1.7 keeps announcing them); the screen copy reads them. --no-raise
    // keeps the default: the screen copy of the window's rectangle.
    std::vector<Monitor> Monitors() override {
        std::vector<std::string> active;
        return m_copier.Monitors(ActiveOutputs(active) ? &active : nullptr);
    }
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        std::vector<std::string> active;
        const bool known = ActiveOutputs(active);
        const GrabStatus st =
            m_copier.GrabScreen({area.left, area.top, area.right - area.left, area.bottom - area.top}, out, known ? &active : nullptr);
        Drop();
        return st;
    }

    // The screen copy is opaque; sway 1.11 and later hand out a window's own surface (ext-image-
    // copy-capture of a toplevel), which --alpha puts inside sway's frame as the screen shows it
    // where its format has alpha. sway draws no shadows.
    GrabStatus GrabAsDrawn(WindowId w, bool withFrame, const GrabLook& look, Grab& out, Rect& taken,
                           std::vector<std::string>& unmet) override {
        Window info;
        bool alpha = false;
        if (!look.alpha || !Native(w, info) || info.toplevel.empty() || !Toplevels() ||
            m_toplevels->CaptureOffersAlpha(info.toplevel, alpha) != GrabStatus::Ok || !alpha)
            return IWindowSystem::GrabAsDrawn(w, withFrame, look, out, taken, unmet);
        if (look.shadow) unmet.push_back("--shadow: " + WhyNoShadow() + "; the picture is without it");
        Rect client;
        GetWindowRects(w, taken, client);
        if (!withFrame) taken = client;
        Grab frame, surface;
        GrabStatus st = GrabArea(w, taken, frame);
        if (st != GrabStatus::Ok) return st;
        st = m_toplevels->Capture(info.toplevel, surface, 3000, true);
        if (st == GrabStatus::WindowGone || st == GrabStatus::Disconnected) return st;
        if (st == GrabStatus::Ok && surface.bpp == 32) {
            // The surface's size is the window's, or holds a margin (a client-side shadow) around the
            // window's geometry.
            const double scale = double(frame.width) / std::max(1, taken.right - taken.left);
            const bool same = int(surface.width) == int(std::lround((client.right - client.left) * scale)) &&
                              int(surface.height) == int(std::lround((client.bottom - client.top) * scale));
            const int ox = same ? 0 : int(std::lround(info.geometry.x * scale)), oy = same ? 0 : int(std::lround(info.geometry.y * scale));
            if (wayland::PutWindowInFrame(frame, taken, client, surface, ox, oy, out)) return GrabStatus::Ok;
            unmet.push_back("--alpha: sway handed out this window at another size than it shows; the picture is opaque");
        } else {
            unmet.push_back("--alpha: sway did not hand out this window alone (" + std::string(toString(st)) + "); the picture is opaque");
        }
        out = std::move(frame);
        return GrabStatus::Ok;
    }
    // sway 1.11 and later are asked through the first window's capture (wlroots 0.19 and 0.20 offer
    // their outputs' opaque format only).
    std::string WhyNoAlpha() override {
        const std::string sway = "sway" + (m_version.empty() ? std::string() : " " + m_version);
        if (Toplevels()) {
            Now();
            for (const Window& w : m_windows) {
                bool alpha = false;
                if (!w.toplevel.empty() && m_toplevels->CaptureOffersAlpha(w.toplevel, alpha) == GrabStatus::Ok)
                    return alpha ? std::string()
                                 : sway + " hands out windows alone only in an opaque buffer format, and its screen copy holds no transparency";
            }
            return {};
        }
        return sway + " captures no window alone (no ext-image-copy-capture of a toplevel; sway 1.11 and later do), and its screen copy holds no transparency";
    }
    std::string WhyNoShadow() override { return "sway draws no shadows"; }
    void PaintPointer(bool on) override {
        m_paintPointer = on;
        ScreenCopySystem::PaintPointer(on);
        if (m_toplevels) m_toplevels->PaintPointer(on);
    }
    std::string DesktopName() override { return m_version.empty() ? "sway" : "sway " + m_version; }

    std::string WindowIdText(WindowId w) override { return std::to_string(w); }
    WindowId FromToolkitWindow(uint64_t x11Window) override {
        Now();
        for (const Window& w : m_windows)
            if (x11Window && w.x11Window == x11Window) return WindowId(w.id);
        return 0;
    }

private:
    static Rect ToRect(const Box& b) { return {b.x, b.y, b.right(), b.bottom()}; }

    // The names of the outputs sway has in use (get_outputs' "active"); false when it did not say.
    bool ActiveOutputs(std::vector<std::string>& names) {
        std::string reply;
        Json r;
        if (!m_ipc.Request(IpcType::GetOutputs, "", reply) || !ParseJson(reply, r) || r.kind != Json::Array) return false;
        for (const Json& o : r.items)
            if (o["active"].Truth()) names.push_back(o["name"].Text());
        return true;
    }

    // The tree as records; sway's own windows are kept for its actions. A window on a workspace
    // not shown, or behind another tab, is not on the screen; sway has neither a minimised nor a
    // maximised state, and scratchpad windows count as minimised ones do on X11 (listed).
    bool Read(std::vector<WindowRecord>& out) override {
        std::string reply;
        out.clear();
        m_windows.clear();
        if (!m_ipc.Request(IpcType::GetTree, "", reply) || !ParseTree(reply, m_windows)) {
            m_windows.clear();
            return false;
        }
        for (const Window& w : m_windows)
            out.push_back({WindowId(w.id), w.pid, w.title, ToRect(w.frame), ToRect(w.client), kShowNormal, w.visible, w.focused});
        return true;
    }

    // The window `w` as sway has it now, with what only sway tells.
    bool Native(WindowId w, Window& info) {
        Now();
        return FindIn(m_windows, info, [&](const Window& x) { return WindowId(x.id) == w; });
    }

    bool Command(WindowId w, const std::string& what) {
        Drop();
        std::string reply;
        Json r;
        return m_ipc.Request(IpcType::RunCommand, "[con_id=" + std::to_string(w) + "] " + what, reply) && ParseJson(reply, r) &&
               r.kind == Json::Array && !r.items.empty() && r.items[0]["success"].Truth();
    }

    // The window capture of sway 1.11 and later, connected at its first use; null where sway lacks it.
    wlroots::ToplevelClient* Toplevels() {
        if (!m_toplevelsTried) {
            m_toplevelsTried = true;
            auto client = std::make_unique<wlroots::ToplevelClient>();
            if (client->Connect() && client->CanCapture()) {
                client->PaintPointer(m_paintPointer);
                m_toplevels = std::move(client);
            }
        }
        return m_toplevels.get();
    }

    Ipc m_ipc;
    std::unique_ptr<wlroots::ToplevelClient> m_toplevels;
    bool m_toplevelsTried = false;
    bool m_paintPointer = false;
    std::string m_version;  // as get_version tells it ("1.7")
    std::vector<Window> m_windows;  // sway's own windows of the last reading
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeSwaySystem() {
    const std::string path = SocketPath();
    if (path.empty()) return nullptr;
    auto s = std::make_unique<SwaySystem>();
    if (!s->Open(path)) return nullptr;
    return s;
}

}  // namespace vxplat::sway
