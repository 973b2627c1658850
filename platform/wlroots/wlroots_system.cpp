// A wlroots compositor's desktop through the ext- protocols. What they cannot do is decided here:
// no protocol tells a window's place on the screen, so each window is taken as it stands (its own
// pixels, covered parts included, the compositor's frame where it draws one into the capture) and
// its placement is its own size at the origin; nothing moves it (the move to the corner only
// raises it); activation, restore and maximise go through wlr-foreign-toplevel-management where
// the compositor offers it. No protocol tells a process id either: an XWayland window's comes from
// X11 (_NET_WM_PID) when exactly one X window has its title, else it is 0.
#include "wlroots_system.h"

#include <map>
#include <unordered_map>

#include "platform/compositor_windows.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/screencopy.h"
#include "platform/wayland/shm_pixels.h"
#include "platform/x11/x11_system.h"
#include "toplevels.h"

namespace vxplat::wlroots {

namespace {


// The compositor's identifier (a string) as a window id: FNV-1a, never 0.
WindowId IdOf(const std::string& identifier) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : identifier) h = (h ^ ch) * 1099511628211ull;
    return h ? h : 1;
}

// The part of `from` at (left, top) of `width` x `height`, white where it falls outside.
GrabStatus Cut(const Grab& from, int left, int top, int width, int height, Grab& out) {
    if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
    const GrabStatus st = wayland::NewWhiteGrab(uint32_t(width), uint32_t(height), out);
    if (st != GrabStatus::Ok) return st;
    for (int y = 0; y < height; ++y) {
        const int sy = top + y;
        if (sy < 0 || sy >= int(from.height)) continue;
        const int x0 = std::max(0, -left), x1 = std::min(width, int(from.width) - left);
        if (x1 <= x0) continue;
        const uint8_t* src = from.bits.data() + size_t(from.stride) * (from.height - 1 - uint32_t(sy)) + size_t(left + x0) * 3;
        uint8_t* dst = out.bits.data() + size_t(out.stride) * (out.height - 1 - uint32_t(y)) + size_t(x0) * 3;
        std::copy(src, src + size_t(x1 - x0) * 3, dst);
    }
    return GrabStatus::Ok;
}

constexpr const char* kOpaqueOnly = "the compositor hands out windows alone only in an opaque buffer format";

class WlrootsSystem final : public RecordSystem {
public:
    explicit WlrootsSystem(std::unique_ptr<ToplevelClient> client)
        : RecordSystem("wlroots", Walk::WithinMoment), m_client(std::move(client)) {}

    // The process ids of XWayland windows are read with the walk's snapshot.
    void EnumWindows(const std::function<bool(WindowId)>& callback) override {
        if (!SnapshotTaken()) ReadX11Pids();
        RecordSystem::EnumWindows(callback);
    }
    void ForgetSnapshot() override {
        RecordSystem::ForgetSnapshot();
        m_pidsRead = false;
    }
    bool ListsWindowsWithoutProcess() override { return true; }

    ProcessId GetWindowProcessId(WindowId w) override {
        WindowRecord r;
        if (!Find(w, r, true)) return 0;
        if (!m_pidsRead) ReadX11Pids();
        auto it = m_x11Pids.find(r.title);
        return it == m_x11Pids.end() ? 0 : it->second;
    }

    // The window's own size (device pixels) at the origin, from a capture session's buffer size.
    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        Toplevel t;
        if (!Native(w, t)) return false;
        uint32_t width = 0, height = 0;
        if (m_client->CaptureSize(t.identifier, width, height) != GrabStatus::Ok) return false;
        p.showCmd = t.minimized ? kShowMinimized : t.maximized ? kShowMaximized : kShowNormal;
        p.normalPosition = {0, 0, int32_t(width), int32_t(height)};
        return true;
    }

    void ActivateWindow(WindowId w) override {
        Toplevel t;
        if (!Native(w, t) || !m_client->Activate(t.identifier)) return;
        WaitFor([&] { return !Native(w, t) || !t.managed || (t.activated && !t.minimized); }, 500);
    }

    void ShowWindow(WindowId w, int command) override {
        Toplevel t;
        if (!Native(w, t) || !t.managed) return;
        switch (command) {
        case kShowMinimized:
            if (m_client->SetMinimized(t.identifier, true)) WaitFor([&] { return !Native(w, t) || t.minimized; }, 500);
            break;
        case kShowMaximized:
            if (t.minimized) m_client->SetMinimized(t.identifier, false);
            if (m_client->SetMaximized(t.identifier, true)) WaitFor([&] { return !Native(w, t) || t.maximized; }, 1000);
            break;
        case kShowRestore:
        case kShowNormal:
        case kShow:
            if (t.minimized && m_client->SetMinimized(t.identifier, false))
                WaitFor([&] { return !Native(w, t) || !t.minimized; }, 500);
            break;
        default: break;
        }
    }

    // No protocol moves another program's window: it is raised where it is.
    void MoveToTopLeft(WindowId w) override { ActivateWindow(w); }

    // Never the window's own size: a window is taken whole, as it stands.
    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        WindowPlacement p;
        cx = cy = 0;
        if (!GetWindowPlacement(w, p)) return;
        cx = p.normalPosition.right + 4;
        cy = p.normalPosition.bottom + 4;
    }

    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (width <= 0 || height <= 0) return GrabStatus::TooLarge;
        Grab whole;
        const GrabStatus st = CaptureNow(w, whole);
        return st == GrabStatus::Ok ? Cut(whole, 0, 0, width, height, out) : st;
    }

    bool Connected() override { return m_client->Connected(); }

    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        WindowPlacement p;
        if (!GetWindowPlacement(w, p)) return false;
        visible = client = p.normalPosition;  // the compositor does not tell its frame apart
        return true;
    }

    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        Grab whole;
        const GrabStatus st = CaptureNow(w, whole);
        return st == GrabStatus::Ok ? Cut(whole, area.left, area.top, area.right - area.left, area.bottom - area.top, out) : st;
    }

    GrabStatus GrabAsItStands(WindowId w, bool, Grab& out) override { return CaptureNow(w, out); }

    // The window capture keeps the window's alpha where the compositor offers a buffer format with
    // alpha for it (wlroots 0.19 and 0.20 offer their outputs' opaque one only); it holds the window
    // alone, no shadow. Both captures paint the pointer where asked.
    GrabStatus GrabAsDrawn(WindowId w, bool, const GrabLook& look, Grab& out, Rect& taken, std::vector<std::string>& unmet) override {
        if (look.shadow) unmet.push_back("--shadow: " + WhyNoShadow() + "; the picture is without it");
        Rect client;
        GetWindowRects(w, taken, client);
        Toplevel t;
        bool alpha = false;
        if (look.alpha && Native(w, t) && m_client->CaptureOffersAlpha(t.identifier, alpha) == GrabStatus::Ok && !alpha)
            unmet.push_back("--alpha: " + std::string(kOpaqueOnly) + "; the picture is opaque");
        return CaptureNow(w, out, alpha);
    }
    // Asked of the first window's capture; with no window to ask, where the format allows.
    std::string WhyNoAlpha() override {
        Now();
        for (const Toplevel& t : m_toplevels) {
            bool alpha = false;
            if (m_client->CaptureOffersAlpha(t.identifier, alpha) == GrabStatus::Ok) return alpha ? std::string() : kOpaqueOnly;
        }
        return {};
    }
    std::string WhyNoShadow() override { return "the compositor's window capture holds the window alone, without a shadow"; }
    bool PaintsPointer() override { return true; }
    void PaintPointer(bool on) override {
        m_client->PaintPointer(on);
        m_copier.PaintPointer(on);
    }

    // The outputs and the screen through the wlroots screen copy (labwc offers it beside the
    // image-copy capture of windows).
    std::vector<Monitor> Monitors() override { return m_copier.Monitors(); }
    GrabStatus GrabScreen(const Rect& area, Grab& out) override {
        if (area.right <= area.left || area.bottom <= area.top) return GrabStatus::TooLarge;
        return m_copier.GrabScreen({area.left, area.top, area.right - area.left, area.bottom - area.top}, out);
    }

    // Pointing through a layer-shell overlay over the screen copy. No protocol tells where a window
    // is: rectangles and monitors only, and a pick of windows says so.
    GrabStatus PickOnScreen(const PickRequest& request, Picked& out) override {
        return wayland::PickThroughLayerShell(*this, m_copier, request, out, select::WindowPlaces::Unknown);
    }

    std::string WindowIdText(WindowId w) override {
        WindowRecord r;
        return Find(w, r, true) ? m_identifiers[w] : std::to_string(w);
    }
    WindowId ParseWindowId(const std::string& text) override {
        Now();
        for (const Toplevel& t : m_toplevels)
            if (t.identifier == text) return IdOf(t.identifier);
        return IWindowSystem::ParseWindowId(text);
    }
    // Our own windows are XWayland windows: found by their title, when no other window has it.
    WindowId FromToolkitWindow(uint64_t x11Window) override {
        if (!X11() || !x11Window) return 0;
        const std::string title = m_x11->GetWindowText(x11Window);
        WindowId found = 0;
        for (const WindowRecord& r : Now())
            if (!title.empty() && r.title == title) {
                if (found) return 0;
                found = r.id;
            }
        return found;
    }

private:
    // The toplevels as records, the toplevels kept for the compositor's own actions. No place, no
    // process (see GetWindowProcessId) and no stacking order are told: the active window comes
    // first, then the newest first. A window counts as hidden once minimised.
    bool Read(std::vector<WindowRecord>& out) override {
        out.clear();
        if (!m_client->Refresh(m_toplevels)) {
            m_toplevels.clear();
            return false;
        }
        for (auto it = m_toplevels.rbegin(); it != m_toplevels.rend(); ++it) {
            const WindowId id = IdOf(it->identifier);
            m_identifiers[id] = it->identifier;
            const WindowRecord r{id, 0, it->title, {}, {}, it->minimized ? kShowMinimized : it->maximized ? kShowMaximized : kShowNormal,
                                 !it->minimized, it->activated};
            if (it->activated) out.insert(out.begin(), r);
            else out.push_back(r);
        }
        return true;
    }

    // The toplevel `w` as the compositor has it now, with its identifier and what it manages.
    bool Native(WindowId w, Toplevel& out) {
        Now();
        return FindIn(m_toplevels, out, [&](const Toplevel& x) { return IdOf(x.identifier) == w; });
    }

    GrabStatus CaptureNow(WindowId w, Grab& out, bool alpha = false) {
        Drop();
        Toplevel t;
        if (!Native(w, t)) return m_client->Connected() ? GrabStatus::WindowGone : GrabStatus::Disconnected;
        return m_client->Capture(t.identifier, out, 3000, alpha);
    }

    IWindowSystem* X11() {
        if (!m_x11Tried) {
            m_x11Tried = true;
            auto x = MakeX11System();
            if (x && x->Connected()) m_x11 = std::move(x);
        }
        return m_x11.get();
    }

    // Process ids of XWayland windows by title (a title that two X windows share gives none).
    void ReadX11Pids() {
        m_pidsRead = true;
        m_x11Pids.clear();
        if (!X11()) return;
        std::map<std::string, int> count;
        m_x11->ForgetSnapshot();
        m_x11->EnumWindows([&](WindowId x) {
            const std::string title = m_x11->GetWindowText(x);
            if (!title.empty() && ++count[title] == 1) m_x11Pids[title] = m_x11->GetWindowProcessId(x);
            return true;
        });
        for (auto& [title, n] : count)
            if (n > 1) m_x11Pids.erase(title);
    }

    std::unique_ptr<ToplevelClient> m_client;
    wayland::ScreenCopy m_copier;
    std::vector<Toplevel> m_toplevels;  // the compositor's own toplevels of the last reading
    std::unordered_map<WindowId, std::string> m_identifiers;  // id to identifier, for every toplevel read
    std::unique_ptr<IWindowSystem> m_x11;
    bool m_x11Tried = false;
    bool m_pidsRead = false;
    std::map<std::string, ProcessId> m_x11Pids;
};

}  // namespace

std::unique_ptr<IWindowSystem> MakeWlrootsSystem(Offer& offer) {
    offer = Offer::None;
    auto client = std::make_unique<ToplevelClient>();
    if (!client->Connect()) return nullptr;
    if (!client->CanCapture()) {
        offer = Offer::ListOnly;
        return nullptr;
    }
    offer = Offer::ListCapture;
    return std::make_unique<WlrootsSystem>(std::move(client));
}

}  // namespace vxplat::wlroots
