// The portal back end. A stand-in is chosen through ChooseWindow, which runs the whole portal
// conversation and keeps the picture; the capture's other steps then work on that picture: the
// window's place is its own size at the origin, and the actions the portal does not allow (raise,
// restore, move) do nothing.
#include "portal_system.h"

#include <algorithm>

#include "platform/portal/pipewire_frame.h"
#include "platform/portal/restore_token.h"
#include "platform/portal/screencast.h"

namespace vxplat::portal {

namespace {

constexpr uint32_t kChooserTimeoutMs = 10 * 60 * 1000;  // the user's time to decide
constexpr uint32_t kFrameTimeoutMs = 5000;

GrabStatus FromCast(CastStatus s) {
    switch (s) {
    case CastStatus::Ok: return GrabStatus::Ok;
    case CastStatus::Cancelled: return GrabStatus::Cancelled;
    case CastStatus::NoBus: return GrabStatus::NoSessionBus;
    case CastStatus::NoPortal: return GrabStatus::NoPortal;
    case CastStatus::NoWindowSource: return GrabStatus::NoWindowSource;
    case CastStatus::Refused:
    case CastStatus::NoAnswer: return GrabStatus::PortalRefused;
    }
    return GrabStatus::PortalRefused;
}

GrabStatus FromFrame(FrameStatus s) {
    switch (s) {
    case FrameStatus::Ok: return GrabStatus::Ok;
    case FrameStatus::NoPipeWire: return GrabStatus::NoPipeWire;
    case FrameStatus::NoFrame: return GrabStatus::NoFrame;
    case FrameStatus::StreamGone: return GrabStatus::WindowGone;
    case FrameStatus::UnknownFormat: return GrabStatus::UnknownFormat;
    case FrameStatus::TooLarge: return GrabStatus::TooLarge;
    }
    return GrabStatus::NoFrame;
}

// The part `area` of `from` (pixels at the origin), white where it falls outside.
Grab Cut(const Grab& from, const Rect& area) {
    Grab out;
    const int w = std::max(0, area.right - area.left), h = std::max(0, area.bottom - area.top);
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.bpp = 24;
    out.stride = (out.width * 3 + 3) & ~3u;
    out.bits.assign(size_t(out.stride) * out.height, 0xff);
    for (int y = 0; y < h; ++y) {
        const int sy = area.top + y;
        if (sy < 0 || sy >= int(from.height)) continue;
        const int x0 = std::max(0, -area.left), x1 = std::min(w, int(from.width) - area.left);
        if (x1 <= x0) continue;
        // Rows are bottom-up in both.
        const uint8_t* src = from.bits.data() + size_t(from.stride) * (from.height - 1 - uint32_t(sy)) + size_t(area.left + x0) * 3;
        uint8_t* dst = out.bits.data() + size_t(out.stride) * (out.height - 1 - uint32_t(y)) + size_t(x0) * 3;
        std::copy(src, src + size_t(x1 - x0) * 3, dst);
    }
    return out;
}

class PortalWindowSystem final : public IWindowSystem {
public:
    explicit PortalWindowSystem(std::unique_ptr<IWindowSystem> x) : m_own(std::move(x)), m_x(*m_own) {}

    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* got) override { return m_x.EnumProcesses(ids, bytes, got); }
    ProcessHandle OpenProcess(ProcessId pid) override { return m_x.OpenProcess(pid); }
    bool EnumProcessModules(ProcessHandle p, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        return m_x.EnumProcessModules(p, m, bytes, needed);
    }
    void CloseHandle(ProcessHandle p) override { m_x.CloseHandle(p); }
    void EnumWindows(const std::function<bool(WindowId)>& callback) override { m_x.EnumWindows(callback); }
    void ForgetSnapshot() override { m_x.ForgetSnapshot(); }
    uint32_t GetWindowStyle(WindowId w) override { return StandIn(w) ? kStyleVisible : m_x.GetWindowStyle(w); }
    ProcessId GetWindowProcessId(WindowId w) override { return StandIn(w) ? 0 : m_x.GetWindowProcessId(w); }
    std::string GetWindowText(WindowId w) override {
        if (w == kChooserStandIn) return "Choose a window on the desktop\xe2\x80\xa6";
        if (w == kLastSharedStandIn) return "The window shared last time";
        return m_x.GetWindowText(w);
    }
    bool IsWindow(WindowId w) override { return StandIn(w) || m_x.IsWindow(w); }

    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        if (!StandIn(w)) return m_x.GetWindowPlacement(w, p);
        if (!m_chosen) return false;
        p.showCmd = kShowNormal;
        p.normalPosition = {0, 0, int32_t(m_picture.width), int32_t(m_picture.height)};
        return true;
    }
    void ActivateWindow(WindowId w) override {
        if (!StandIn(w)) m_x.ActivateWindow(w);
    }
    void ShowWindow(WindowId w, int command) override {
        if (!StandIn(w)) m_x.ShowWindow(w, command);
    }
    void MoveToTopLeft(WindowId w) override {
        if (!StandIn(w)) m_x.MoveToTopLeft(w);
    }
    void MaximizedSize(WindowId w, int& cx, int& cy) override {
        if (!StandIn(w)) return m_x.MaximizedSize(w, cx, cy);
        // Never the window's own size: a shared window is taken whole, as it stands.
        cx = int(m_picture.width) + 4;
        cy = int(m_picture.height) + 4;
    }
    void WaitHidden(WindowId w, uint32_t ms) override { m_x.WaitHidden(w, ms); }
    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& out) override {
        if (!StandIn(w)) return m_x.GrabWindow(w, width, height, out);
        if (!m_chosen) return GrabStatus::WindowGone;
        out = Cut(m_picture, {0, 0, width, height});
        return GrabStatus::Ok;
    }
    bool Connected() override { return m_x.Connected(); }
    WindowId GetActiveWindow() override { return m_x.GetActiveWindow(); }
    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        if (!StandIn(w)) return m_x.GetWindowRects(w, visible, client);
        if (!m_chosen) return false;
        visible = client = {0, 0, int32_t(m_picture.width), int32_t(m_picture.height)};
        return true;
    }
    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& out) override {
        if (!StandIn(w)) return m_x.GrabArea(w, area, out);
        if (!m_chosen) return GrabStatus::WindowGone;
        out = Cut(m_picture, area);
        return GrabStatus::Ok;
    }
    std::string GetProcessName(ProcessId pid) override { return m_x.GetProcessName(pid); }
    bool OnCurrentDesktop(WindowId w) override { return StandIn(w) || m_x.OnCurrentDesktop(w); }

    WindowId ChooserWindow() override { return kChooserStandIn; }
    WindowId LastSharedWindow() override { return LoadRestoreToken().empty() ? 0 : kLastSharedStandIn; }

    GrabStatus ChooseWindow(WindowId w) override {
        if (!StandIn(w)) return GrabStatus::Ok;
        m_chosen = false;
        m_picture = Grab();
        // The chooser row always asks; the other row offers the portal the earlier choice.
        std::string token = w == kLastSharedStandIn ? LoadRestoreToken() : std::string();
        FrameResult frame;
        for (int attempt = 0;; ++attempt) {
            ScreenCastSession session;
            // Asked first: without PipeWire GNOME's portal never answers the request to start a stream.
            if (const CastStatus portal = session.Probe(); portal != CastStatus::Ok) return FromCast(portal);
            if (!PipeWireRunning()) return GrabStatus::NoPipeWire;
            CastResult cast = session.PickWindow(token, kChooserTimeoutMs);
            // A token is good for one session: whatever the portal hands back replaces it (and a
            // token the portal no longer knows is dropped, so the row goes away).
            if (cast.status == CastStatus::Ok || !token.empty()) SaveRestoreToken(cast.restoreToken);
            if (cast.status != CastStatus::Ok) return FromCast(cast.status);
            frame = ReadOneFrame(cast.pipewireFd, cast.node, kFrameTimeoutMs);
            // Now and then a stream of a window that does not change starts without a picture: a
            // second session on the new token (no chooser) is asked once more.
            if (frame.status == FrameStatus::NoFrame && attempt == 0 && !cast.restoreToken.empty()) {
                token = cast.restoreToken;
                continue;
            }
            break;
        }
        if (frame.status != FrameStatus::Ok) return FromFrame(frame.status);
        m_picture = std::move(frame.grab);
        m_chosen = true;
        return GrabStatus::Ok;
    }

    void Sleep(uint32_t ms) override { m_x.Sleep(ms); }
    std::string WindowIdText(WindowId w) override { return StandIn(w) ? (w == kChooserStandIn ? "pick" : "pick-again") : m_x.WindowIdText(w); }
    WindowId ParseWindowId(const std::string& text) override { return m_x.ParseWindowId(text); }
    WindowId FromToolkitWindow(uint64_t x11Window) override { return m_x.FromToolkitWindow(x11Window); }

private:
    static bool StandIn(WindowId w) { return w == kChooserStandIn || w == kLastSharedStandIn; }

    std::unique_ptr<IWindowSystem> m_own;
    IWindowSystem& m_x;
    bool m_chosen = false;
    Grab m_picture;
};

}  // namespace

std::unique_ptr<IWindowSystem> MakePortalWindowSystem(std::unique_ptr<IWindowSystem> xwayland) {
    return std::make_unique<PortalWindowSystem>(std::move(xwayland));
}

}  // namespace vxplat::portal
