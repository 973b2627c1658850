// The pick's steps: freeze, show, follow the user, cut the result.
#include "pick.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vxplat::select {

namespace {

// Right and bottom are exclusive, so areas that only share an edge do not overlap: a monitor at
// 0..1920 and one starting at 1920 are apart.
bool Overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// True when every pixel of `r` lies on some monitor.
bool OnMonitors(const Rect& r, const std::vector<Monitor>& monitors) {
    // Row bands between the monitors' edges: each band of `r` must be covered across its width.
    std::vector<int> ys{r.top, r.bottom};
    for (const Monitor& m : monitors)
        for (int y : {m.area.top, m.area.bottom})
            if (y > r.top && y < r.bottom) ys.push_back(y);
    // For example, take monitors at 0..1920 x 0..1080 and 1920..3840 x 0..1200, and `r` at
    // 1800..2000 x 1000..1150. The cuts are 1000, 1080 and 1150. Both monitors cover the band
    // 1000..1080, but only the second covers 1080..1150, and it starts at 1920, right of 1800, so
    // the answer is false.
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        // Monitors that share an edge give it more than once, and the empty band between two
        // copies has nothing to cover.
        if (ys[i] == ys[i + 1]) continue;
        std::vector<std::pair<int, int>> spans;
        // No monitor edge lies strictly inside a band, so a monitor either spans the band's whole
        // height or misses it.
        for (const Monitor& m : monitors)
            if (m.area.top <= ys[i] && m.area.bottom >= ys[i + 1]) spans.push_back({m.area.left, m.area.right});
        std::sort(spans.begin(), spans.end());
        int reached = r.left;
        // The spans are sorted by their left edge, so once one starts beyond `reached`, every
        // later one does too and the gap stays open.
        for (auto [a, b] : spans)
            if (a <= reached) reached = std::max(reached, b);
        if (reached < r.right) return false;
    }
    return true;
}

// The two lists run in step: index i is the same window in both. PickWithOverlay relies on this
// when it looks for what lies above the window taken.
struct Windows {
    std::vector<Candidate> taken;  // what a click takes, topmost first
    std::vector<Rect> seen;        // each one's frame as seen (for what covers what)
};

Windows VisibleWindows(IWindowSystem& system, bool withFrame) {
    Windows out;
    system.ForgetSnapshot();
    std::vector<WindowId> order;
    // This order is kept in both lists. Selection::WindowAt takes the first frame that holds the
    // point, so the enumeration has to run from the topmost window down.
    system.EnumWindows([&](WindowId w) {
        order.push_back(w);
        return true;
    });
    for (WindowId w : order) {
        if (!(system.GetWindowStyle(w) & kStyleVisible) || !system.OnCurrentDesktop(w)) continue;
        WindowPlacement p;
        if (!system.GetWindowPlacement(w, p) || p.showCmd == kShowMinimized) continue;
        Rect seen, client;
        if (!system.GetWindowRects(w, seen, client)) continue;
        // `taken` holds the frame the result is cut to, with or without the window's border, while
        // `seen` keeps the whole frame, because a title bar covers what is under it too. Add to
        // both or to neither.
        out.taken.push_back({w, withFrame ? seen : client});
        out.seen.push_back(seen);
    }
    return out;
}

}  // namespace

// Works in two passes: the first settles scale and pixel format from the monitors under `area`,
// the second copies each monitor's part into place. Both failures come before `out` is touched, so
// a false return leaves it as it was.
bool ComposeFrozen(const std::vector<Frozen>& frozen, const Rect& area, Grab& out) {
    const Frozen* first = nullptr;
    double scale = 0;
    for (const Frozen& f : frozen)
        if (Overlaps(f.area, area) && (f.grab.bpp == 8 || f.grab.bpp == 24)) {
            scale = std::max(scale, f.scale);
            if (!first) first = &f;
        }
    if (!first || !(scale > 0)) return false;
    // At scales 1 and 1.5 the larger one counts for the whole picture, so an area of 100 x 50
    // becomes 150 x 75 pixels.
    const int w = int(std::lround((area.right - area.left) * scale)), h = int(std::lround((area.bottom - area.top) * scale));
    // Overlaps also accepts an area without width or height that lies inside a monitor, so the
    // size is checked again here.
    if (w <= 0 || h <= 0) return false;
    out = Grab();
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    // Pixels are copied raw, without converting between depths, so the first overlapping monitor
    // sets the depth and the loop below passes over pictures of another one.
    out.bpp = first->grab.bpp;
    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 15 bytes, and the stride is
    // 16.
    out.stride = ((out.width * out.bpp + 31) / 32) * 4;
    out.paletteRGB = first->grab.paletteRGB;
    out.bits.assign(size_t(out.stride) * out.height, 0);
    const size_t px = out.bpp / 8;
    for (const Frozen& f : frozen) {
        if (!Overlaps(f.area, area) || f.grab.bpp != out.bpp || !f.grab.width || !f.grab.height) continue;
        // The monitor's part of the picture, its edges rounded alike for every monitor (two side by
        // side meet without gap or overlap); each picture pixel takes the frozen pixel under its middle.
        auto edge = [&](int v, int origin, int limit) { return std::clamp(int(std::lround((v - origin) * scale)), 0, limit); };
        // With `area` from 1900 to 2000 at scale 1.5, `w` is 150. A monitor ending at 1920 and its
        // neighbour starting there both get lround(20 * 1.5) = 30, so they fill 0..30 and 30..150.
        const int x0 = edge(f.area.left, area.left, w), x1 = edge(f.area.right, area.left, w);
        const int y0 = edge(f.area.top, area.top, h), y1 = edge(f.area.bottom, area.top, h);
        if (x1 <= x0 || y1 <= y0) continue;
        // Goes from a picture pixel's middle to layout coordinates, then to the monitor's own
        // pixels. At scale 2 over a monitor of scale 1, with `area` starting 100 to the right of
        // the monitor's edge, pixels 0, 1 and 2 land at 100.25, 100.75 and 101.25, so they take
        // columns 100, 100 and 101. The clamp holds rounding at the borders inside the grab.
        auto source = [&](int d, int areaOrigin, int monitorOrigin, uint32_t limit) {
            const double layout = areaOrigin + (d + 0.5) / scale;
            return uint32_t(std::clamp(int(std::floor((layout - monitorOrigin) * f.scale)), 0, int(limit) - 1));
        };
        // The horizontal mapping is the same for every row, so it is worked out once.
        std::vector<uint32_t> column(size_t(x1 - x0));
        for (int x = x0; x < x1; ++x) column[size_t(x - x0)] = source(x, area.left, f.area.left, f.grab.width);
        for (int y = y0; y < y1; ++y) {
            const uint32_t sy = source(y, area.top, f.area.top, f.grab.height);
            // Rows bottom-up in both.
            const uint8_t* src = f.grab.bits.data() + size_t(f.grab.height - 1 - sy) * f.grab.stride;
            uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(y)) * out.stride + size_t(x0) * px;
            for (uint32_t sx : column) {
                std::memcpy(dst, src + size_t(sx) * px, px);
                dst += px;
            }
        }
    }
    return true;
}

// Copies pixels one to one, without scaling. Both edges are rounded on their own: at scale 1.5 and
// origin 0, an area from 11 to 21 gives 16.5 and 31.5, so columns 17 to 32. What lies outside the
// grab is cut off, which makes the result smaller than asked, not padded.
bool CutGrab(const Grab& grab, const Rect& grabArea, double scale, const Rect& area, Grab& out) {
    auto device = [&](int v, int origin) { return int(std::lround((v - origin) * scale)); };
    const int x0 = std::clamp(device(area.left, grabArea.left), 0, int(grab.width));
    const int x1 = std::clamp(device(area.right, grabArea.left), 0, int(grab.width));
    const int y0 = std::clamp(device(area.top, grabArea.top), 0, int(grab.height));
    const int y1 = std::clamp(device(area.bottom, grabArea.top), 0, int(grab.height));
    // Checked before `out` is written, so a failed cut leaves it unchanged.
    if (x1 <= x0 || y1 <= y0 || (grab.bpp != 8 && grab.bpp != 24)) return false;
    out.width = uint32_t(x1 - x0);
    out.height = uint32_t(y1 - y0);
    out.bpp = grab.bpp;
    out.stride = ((out.width * grab.bpp + 31) / 32) * 4;
    out.paletteRGB = grab.paletteRGB;
    out.bits.assign(size_t(out.stride) * out.height, 0);
    const size_t px = grab.bpp / 8;
    for (int y = y0; y < y1; ++y) {
        // Rows bottom-up in both.
        const uint8_t* src = grab.bits.data() + size_t(grab.height - 1 - uint32_t(y)) * grab.stride + size_t(x0) * px;
        uint8_t* dst = out.bits.data() + size_t(out.height - 1 - uint32_t(y - y0)) * out.stride;
        std::memcpy(dst, src, size_t(x1 - x0) * px);
    }
    return true;
}

// The screen is grabbed before the overlay opens, so the overlay is never part of the result.
// Every return after Open closes the overlay first, and `out` is written only once something has
// been taken; a new exit has to keep both.
GrabStatus PickWithOverlay(IWindowSystem& system, IOverlay& overlay, const PickRequest& request, Picked& out,
                           WindowPlaces places, bool ownPixels) {
    static const bool trace = std::getenv("VANTIX_TRACE_WAITS") != nullptr;
    const auto start = std::chrono::steady_clock::now();
    // Each step's time since the pick began, and the process's processor time so far (on a loaded
    // machine the two part).
    auto step = [&](const char* what) {
        if (!trace) return;
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::fprintf(stderr, "vantix: pick: %s after %.1f ms (%.1f ms of processor time since the start)\n", what,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                     cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
    };
    // Without window places there would be no candidates, and in this mode a click takes nothing
    // else, so the user could only cancel.
    if (places == WindowPlaces::Unknown && request.mode == PickMode::Window) return GrabStatus::NoWindowPick;
    step("begun");
    const std::vector<Monitor> monitors = system.Monitors();
    if (monitors.empty()) return system.Connected() ? GrabStatus::NoScreenGrab : GrabStatus::NoDisplay;
    // The screen as it is now, each monitor at its own scale: what the overlay shows and what the
    // result is made from.
    std::vector<Frozen> frozen(monitors.size());
    for (size_t i = 0; i < monitors.size(); ++i) {
        Frozen& f = frozen[i];
        f.area = monitors[i].area;
        if (const GrabStatus st = system.GrabScreen(f.area, f.grab); st != GrabStatus::Ok) return st;
        // The scale comes from the grab itself: 2880 pixels for a layout width of 1920 gives 1.5.
        // An area without width gets 1, which avoids dividing by zero.
        f.scale = f.area.right > f.area.left ? double(f.grab.width) / (f.area.right - f.area.left) : 1.0;
    }
    step("the screen frozen");
    // `shown` only borrows the pictures. Each has its own allocation, so the pointers stay good
    // while the vector grows.
    std::vector<std::unique_ptr<MonitorPicture>> pictures;
    std::vector<const MonitorPicture*> shown;
    for (size_t i = 0; i < monitors.size(); ++i) {
        pictures.push_back(std::make_unique<MonitorPicture>(frozen[i].grab, frozen[i].area, frozen[i].scale, monitors[i]));
        shown.push_back(pictures.back().get());
    }
    const Mode mode = request.mode == PickMode::Window ? Mode::Window : request.mode == PickMode::Region ? Mode::Region : Mode::Any;
    Selection sel(mode, monitors);
    // Selection's version starts at 1, so 0 means that nothing has been painted yet.
    uint64_t drawn = 0;
    // Highlight and label are read once, so all monitors show the same state, and `drawn` then
    // tells the loop which version that was.
    auto paint = [&] {
        const Rect lit = sel.Highlight();
        const std::string label = sel.SizeText();
        int lx = 0, ly = 0;
        LabelPlace(lit, monitors, lx, ly);
        for (size_t i = 0; i < pictures.size(); ++i) {
            size_t stride = 0;
            if (uint8_t* px = overlay.Pixels(i, stride)) {
                pictures[i]->Paint(lit, label, lx, ly, px, stride);
                overlay.Present(i);
            }
        }
        drawn = sel.Version();
    };
    step("the monitors' pictures made");
    if (const GrabStatus st = overlay.Open(shown); st != GrabStatus::Ok) {
        overlay.Close();
        return st;
    }
    int px = 0, py = 0;
    if (overlay.PointerAt(px, py)) sel.Move(px, py);
    step("the overlay opened");
    paint();
    step("the first picture painted");
    if (const GrabStatus st = overlay.Shown(); st != GrabStatus::Ok) {
        overlay.Close();
        return st;
    }
    step("the overlay shown");
    if (trace) std::fprintf(stderr, "vantix: the selection is on the screen\n");
    // The windows a click can take: asked once the frozen screen is up (the list takes a moment).
    Windows windows;
    // In Region mode Selection never looks at its windows, so the list is not asked for.
    if (mode != Mode::Region && places == WindowPlaces::Listed) {
        windows = VisibleWindows(system, request.withFrame);
        sel.SetCandidates(windows.taken);
    }
    while (!sel.Done() && !sel.Cancelled()) {
        // The events that have come are taken together, then painted once.
        for (OverlayEvent e = overlay.Next(drawn == sel.Version() ? 200 : 0); e.type != OverlayEvent::Type::Idle;
             e = overlay.Next(0)) {
            switch (e.type) {
            case OverlayEvent::Type::Motion: sel.Move(e.x, e.y); break;
            case OverlayEvent::Type::Press: sel.Press(e.x, e.y); break;
            case OverlayEvent::Type::Release: sel.Release(e.x, e.y); break;
            case OverlayEvent::Type::OtherButton: sel.OtherButton(); break;
            case OverlayEvent::Type::Key: sel.OnKey(e.key, e.shift); break;
            case OverlayEvent::Type::Lost: sel.Cancel(); break;
            case OverlayEvent::Type::Idle: break;
            }
            // Events still queued behind the one that ended the pick are not fed in.
            if (sel.Done() || sel.Cancelled()) break;
        }
        // Several arrow keys taken in one round lead to a single warp, to where the last of them
        // left the pointer.
        if (sel.TakePointerWarp()) overlay.WarpPointer(sel.PointerX(), sel.PointerY());
        if (!sel.Done() && !sel.Cancelled() && drawn != sel.Version()) paint();
    }
    if (trace && sel.Done()) std::fprintf(stderr, "vantix: the selection is taken\n");
    // Closed before GrabAsItStands can run below, so the overlay does not lie over the window
    // being read.
    overlay.Close();
    if (sel.Cancelled()) return GrabStatus::Cancelled;

    const Selection::Result& r = sel.Taken();
    out.kind = r.kind == Selection::Result::Kind::Window ? Picked::Kind::Window
               : r.kind == Selection::Result::Kind::Monitor ? Picked::Kind::Monitor
                                                            : Picked::Kind::Region;
    out.window = r.window;
    out.area = r.area;
    out.ownPixels = false;
    if (!request.picture) return GrabStatus::Ok;
    if (out.kind == Picked::Kind::Window && ownPixels) {
        // As the frozen screen shows it where nothing covered it and all of it was on the
        // monitors; else its own pixels, as --no-raise reads them.
        bool covered = false;
        // Only windows listed before the taken one can cover it, so the walk stops there. If the
        // taken one is first, nothing covers it.
        for (size_t i = 0; i < windows.taken.size() && windows.taken[i].window != r.window; ++i)
            covered = covered || Overlaps(windows.seen[i], r.area);
        if (covered || !OnMonitors(r.area, monitors)) {
            out.ownPixels = true;
            // The window was listed before the user chose, and it may have closed since.
            if (!system.IsWindow(r.window)) return GrabStatus::WindowGone;
            return system.GrabAsItStands(r.window, request.withFrame, out.picture);
        }
    }
    // Regions, monitors, uncovered windows and every window when `ownPixels` is false come from
    // the frozen screen, so later changes on the screen do not show.
    return ComposeFrozen(frozen, r.area, out.picture) ? GrabStatus::Ok : GrabStatus::NotShown;
}

}  // namespace vxplat::select
