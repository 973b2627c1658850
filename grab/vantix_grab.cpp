// vantix-grab: lists the windows Vantix would list and grabs one into a file, from a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "capture/capture_procedure.h"
#include "capture/grab_in_place.h"
#include "capture/window_list.h"
#include "grab/grab_options.h"
#include "imagekit/cximage.h"
#include "imagekit/file_io.h"
#include "platform/clipboard.h"
#include "platform/platform.h"

#ifndef VANTIX_VERSION
#define VANTIX_VERSION "0"
#endif

namespace {

bool g_verbose = false;
const auto g_start = std::chrono::steady_clock::now();

void Say(const std::string& text) {
    if (!g_verbose) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
    std::fprintf(stderr, "vantix-grab: %7.1f ms  %s\n", ms, text.c_str());
}

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "vantix-grab: %s\n", message.c_str());
    return status;
}

std::string Hex(vxplat::WindowId w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(w));
    return buf;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);  // titles are UTF-8 already
            }
        }
    }
    return out + "\"";
}

const char* StateName(int showCmd) {
    return showCmd == vxplat::kShowMinimized ? "minimised" : showCmd == vxplat::kShowMaximized ? "maximised" : "normal";
}

int List(vxplat::IWindowSystem& system, bool json) {
    const std::vector<ListedWindow> rows = ListCaptureWindows(system, 0, 100);
    if (!json) {
        for (const ListedWindow& r : rows)
            std::printf("%s\t%u\t%s\t%s\n", system.WindowIdText(r.window).c_str(), r.pid,
                        PrintableText(system.GetProcessName(r.pid)).c_str(), PrintableText(r.title).c_str());
        return kExitOk;
    }
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        const ListedWindow& r = rows[i];
        vxplat::WindowPlacement p;
        vxplat::Rect seen, client;
        system.GetWindowPlacement(r.window, p);
        if (!system.GetWindowRects(r.window, seen, client)) seen = p.normalPosition;
        std::printf("%s\n  {\"id\": %llu, \"id_hex\": \"%s\", \"id_text\": %s, \"pid\": %u, \"process\": %s, \"title\": %s, "
                    "\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, \"state\": \"%s\"}",
                    i ? "," : "", static_cast<unsigned long long>(r.window), Hex(r.window).c_str(),
                    JsonString(system.WindowIdText(r.window)).c_str(), r.pid,
                    JsonString(system.GetProcessName(r.pid)).c_str(), JsonString(r.title).c_str(), seen.left, seen.top,
                    seen.right - seen.left, seen.bottom - seen.top, StateName(p.showCmd));
    }
    std::printf("%s]\n", rows.empty() ? "" : "\n");
    return kExitOk;
}

// The chosen window, 0 when none matches. Among several listed matches the topmost one wins.
vxplat::WindowId Choose(vxplat::IWindowSystem& system, const GrabOptions& o) {
    using Select = GrabOptions::Select;
    if (o.select == Select::Id) {
        const vxplat::WindowId w = system.ParseWindowId(o.idText);
        return w && system.IsWindow(w) ? w : 0;
    }
    if (o.select == Select::Pick) return system.ChooserWindow();
    if (o.select == Select::PickAgain) return system.LastSharedWindow() ? system.LastSharedWindow() : system.ChooserWindow();
    if (o.select == Select::Active) {
        const vxplat::WindowId w = system.GetActiveWindow();
        return w && system.IsWindow(w) ? w : 0;
    }
    const std::regex pattern(o.select == Select::Title ? o.titlePattern : ".", std::regex::extended);
    std::vector<ListedWindow> matches;
    for (ListedWindow& r : ListCaptureWindows(system, 0, SIZE_MAX))
        if (o.select == Select::Title ? std::regex_search(r.title, pattern) : r.pid == o.pid) matches.push_back(std::move(r));
    if (matches.empty()) return 0;
    std::map<vxplat::WindowId, size_t> depth;  // 0 is the topmost
    system.EnumWindows([&](vxplat::WindowId w) {
        depth.emplace(w, depth.size());
        return true;
    });
    const ListedWindow* best = &matches.front();
    for (const ListedWindow& m : matches)
        if (depth.count(m.window) && (!depth.count(best->window) || depth[m.window] < depth[best->window])) best = &m;
    if (matches.size() > 1) {
        Say(std::to_string(matches.size()) + " windows match; the topmost is taken:");
        for (const ListedWindow& m : matches)
            Say(std::string(&m == best ? "  * " : "    ") + system.WindowIdText(m.window) + " " + PrintableText(m.title));
    }
    return best->window;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// vantix-YYYYMMDD-HHMMSS.png in the current folder, with -2, -3 ... when that name is taken.
std::string DefaultName() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string name = std::string("vantix-") + stamp + ".png";
    for (int n = 2; Exists(name) && n < 1000; ++n) name = std::string("vantix-") + stamp + "-" + std::to_string(n) + ".png";
    return name;
}

CxEncodeOptions g_encode;  // --quality and --png-level

int WriteOut(const CxImage& picture, const std::string& output, CxFormat format, bool announce) {
    std::vector<uint8_t> bytes;
    const CxStatus st = picture.Encode(bytes, format, g_encode);
    if (st != CxStatus::Ok) return Fail(kExitNotWritten, std::string("cannot encode the picture: ") + toString(st));
    if (output == "-") {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return Fail(kExitNotWritten, "cannot write to standard output");
            done += size_t(n);
        }
        return kExitOk;
    }
    // The careful writer: a failure leaves an existing file whole.
    const CxStatus w = cxfile::Replace(output, bytes.data(), bytes.size());
    if (w != CxStatus::Ok) return Fail(kExitNotWritten, "cannot write \"" + output + "\": " + toString(w));
    if (announce) std::printf("%s\n", output.c_str());
    return kExitOk;
}

// The picture as PNG on the clipboard, served by a background process; nothing is printed on success.
int OfferOut(const CxImage& picture) {
    std::vector<uint8_t> bytes;
    const CxStatus st = picture.Encode(bytes, CXIMAGE_FORMAT_PNG, g_encode);
    if (st != CxStatus::Ok) return Fail(kExitNotWritten, std::string("cannot encode the picture: ") + toString(st));
    const vxplat::ClipboardStatus c = vxplat::OfferOnClipboard("image/png", std::move(bytes));
    if (c != vxplat::ClipboardStatus::Ok)
        return Fail(c == vxplat::ClipboardStatus::NoDisplay ? kExitNoDisplay : kExitNotWritten,
                    std::string("cannot put the picture on the clipboard: ") + vxplat::toString(c));
    return kExitOk;
}

// The wait of --delay; on a terminal a countdown, a second at a time, on one line of standard error.
void Delay(double seconds) {
    if (seconds <= 0) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    if (!::isatty(STDERR_FILENO)) {
        std::this_thread::sleep_until(end);
        return;
    }
    for (;;) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        const double whole = std::ceil(left);
        std::fprintf(stderr, "\rvantix-grab: grabbing in %.0f s ", whole);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::duration<double>(left - (whole - 1)));  // to the next whole second
    }
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

std::string RectText(const vxplat::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

vxplat::Rect Intersect(const vxplat::Rect& a, const vxplat::Rect& b) {
    vxplat::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return {};
    return r;
}

bool Empty(const vxplat::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

vxplat::Rect Union(const vxplat::Rect& a, const vxplat::Rect& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A screen grab's failure in the screen's words (the portal's statuses speak of a window).
std::string ScreenStatusText(vxplat::GrabStatus st) {
    switch (st) {
    case vxplat::GrabStatus::NoPortal: return "no desktop portal that can share the screen answers";
    case vxplat::GrabStatus::PortalRefused: return "the desktop portal refused to share the screen";
    case vxplat::GrabStatus::NoPipeWire: return "the shared screen's stream could not be reached (is PipeWire running?)";
    case vxplat::GrabStatus::NoFrame: return "the shared screen's stream delivered no picture in time";
    default: return vxplat::toString(st);
    }
}

// --screen, --monitor and --region: the area of the layout to grab, checked against the monitors;
// a status other than kExitOk when there is nothing to grab (said here).
int ScreenArea(vxplat::IWindowSystem& system, const GrabOptions& o, vxplat::Rect& area) {
    const std::vector<vxplat::Monitor> monitors = system.Monitors();
    if (monitors.empty()) {
        if (!system.Connected()) return Fail(kExitNoDisplay, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
        return Fail(kExitGrabFailed, "this desktop tells no monitors, so its screen cannot be grabbed");
    }
    std::string names;
    for (const vxplat::Monitor& m : monitors) {
        names += (names.empty() ? "" : ", ") + PrintableText(m.name);
        Say("monitor " + PrintableText(m.name) + " " + RectText(m.area) + " scale " + std::to_string(m.scale));
    }
    using Select = GrabOptions::Select;
    if (o.select == Select::Monitor) {
        for (const vxplat::Monitor& m : monitors)
            if (m.name == o.monitorName) {
                area = m.area;
                return kExitOk;
            }
        return Fail(kExitNoMatch, "no monitor is named \"" + PrintableText(o.monitorName) + "\"; the monitors are: " + names);
    }
    vxplat::Rect screen;
    for (const vxplat::Monitor& m : monitors) screen = Union(screen, m.area);
    if (o.select == Select::Screen) {
        area = screen;
        return kExitOk;
    }
    const vxplat::Rect asked{o.regionX, o.regionY, o.regionX + o.regionW, o.regionY + o.regionH};
    vxplat::Rect on;  // the smallest rectangle holding every part of the region that some monitor shows
    for (const vxplat::Monitor& m : monitors) on = Union(on, Intersect(asked, m.area));
    if (Empty(on))
        return Fail(kExitNoMatch, "the region " + RectText(asked) + " lies off every monitor (the screen is " + RectText(screen) + ")");
    if (on.left != asked.left || on.top != asked.top || on.right != asked.right || on.bottom != asked.bottom)
        std::fprintf(stderr, "vantix-grab: the region %s reaches past the monitors; grabbing %s\n", RectText(asked).c_str(),
                     RectText(on).c_str());
    area = on;
    return kExitOk;
}

// --select, --select-window, --select-region: the user points at it on the frozen screen.
int SelectOnScreen(vxplat::IWindowSystem& system, const GrabOptions& o, const std::string& output, CxFormat format) {
    Delay(o.delaySeconds);
    vxplat::PickRequest request;
    request.mode = o.pointing == GrabOptions::Pointing::Window   ? vxplat::PickMode::Window
                   : o.pointing == GrabOptions::Pointing::Region ? vxplat::PickMode::Region
                                                                 : vxplat::PickMode::Any;
    request.withFrame = !o.noFrame;
    vxplat::Picked picked;
    const vxplat::GrabStatus st = system.PickOnScreen(request, picked);
    if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "nothing was taken: the selection was cancelled");
    if (st == vxplat::GrabStatus::NoDisplay)
        return Fail(kExitNoDisplay, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    if (st == vxplat::GrabStatus::WindowGone) return Fail(kExitGrabFailed, "the window closed before it was grabbed");
    if (st != vxplat::GrabStatus::Ok) {
        if (st == vxplat::GrabStatus::NoScreenGrab)
            if (const std::string trust = vxplat::TrustNotice(); !trust.empty()) return Fail(kExitGrabFailed, trust);
        return Fail(kExitGrabFailed, "selection failed: " + ScreenStatusText(st));
    }
    const char* what = picked.kind == vxplat::Picked::Kind::Window    ? "window"
                       : picked.kind == vxplat::Picked::Kind::Monitor ? "monitor"
                                                                      : "region";
    Say(std::string(what) + " " + RectText(picked.area) +
        (picked.kind == vxplat::Picked::Kind::Window ? " (" + system.WindowIdText(picked.window) + ")" : ""));
    // Where the frozen screen did not show all of the window, the user learns where it came from.
    if (picked.ownPixels)
        std::fprintf(stderr, "vantix-grab: the window was covered or reached off the screen: taken from its own pixels, "
                             "as --no-raise reads it\n");
    CxImage picture;
    if (!PictureFromGrab(std::move(picked.picture), picture))
        return Fail(kExitGrabFailed, "grab failed: " + std::string(vxplat::toString(vxplat::GrabStatus::TooLarge)));
    Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
    const int status = o.clipboard ? OfferOut(picture) : WriteOut(picture, output, format, !o.outputGiven);
    if (status == 0) Say(o.clipboard ? "on the clipboard" : "written");
    return status;
}

}  // namespace

// The program's entry (grab_main.cpp calls it): the one symbol the library exports.
__attribute__((visibility("default"))) int VantixGrabMain(int argc, char** argv) {
    const ParsedGrabArguments parsed = ParseGrabArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) return Fail(kExitUsage, parsed.error);
    const GrabOptions& o = parsed.options;
    g_verbose = o.verbose;
    // -v also shows each wait for the window manager, as VANTIX_TRACE_WAITS=1 does; without either
    // nothing but a failure reaches standard error.
    if (o.verbose) ::setenv("VANTIX_TRACE_WAITS", "1", 0);
    if (o.action == GrabOptions::Action::Help) {
        std::fputs(kGrabUsage, stdout);
        return kExitOk;
    }
    if (o.action == GrabOptions::Action::Version) {
        std::printf("vantix-grab %s\n", VANTIX_VERSION);
        return kExitOk;
    }

    // The output is checked before anything on the desktop moves.
    const std::string output = o.action == GrabOptions::Action::Grab && !o.clipboard ? (o.outputGiven ? o.output : DefaultName()) : "";
    const CxFormat format = output == "-" || o.clipboard ? CXIMAGE_FORMAT_PNG : CxFormatFromName(output);
    if (o.action == GrabOptions::Action::Grab && format == CXIMAGE_FORMAT_UNKNOWN)
        return Fail(kExitUnknownFormat, "\"" + output + "\" does not end in .bmp, .gif, .jpg, .jpeg or .png");
    if (o.action == GrabOptions::Action::Grab && output == "-" && ::isatty(STDOUT_FILENO))
        return Fail(kExitUsage, "-o - writes a binary picture, which a terminal cannot show: redirect standard output "
                                "(-o - > shot.png, or into a pipe) or name a file with -o");
    // The clipboard is served through the compositor's data-control protocol or an X display
    // (XWayland included).
    if (o.clipboard && vxplat::ClipboardAvailable() != vxplat::ClipboardStatus::Ok) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return Fail(kExitNoDisplay, wayland && *wayland
                                        ? "--clipboard: this Wayland compositor offers no clipboard to outside programs "
                                          "(wlroots data-control) and no X display (XWayland) opens"
                                        : "--clipboard: cannot open the display (is DISPLAY set?)");
    }

    g_encode.jpegQuality = o.jpegQuality;
    g_encode.pngLevel = o.pngLevel;
    vxplat::IWindowSystem& system = vxplat::System();
    if (o.ScreenSelection()) {
        Delay(o.delaySeconds);
        vxplat::Rect area;
        if (const int st = ScreenArea(system, o, area); st != kExitOk) return st;
        Say("area " + RectText(area));
        vxplat::Grab grab;
        const vxplat::GrabStatus st = system.GrabScreen(area, grab);
        if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "no screen was shared (the chooser was closed)");
        if (st == vxplat::GrabStatus::NoScreenGrab)
            if (const std::string trust = vxplat::TrustNotice(); !trust.empty()) return Fail(kExitGrabFailed, trust);
        if (st != vxplat::GrabStatus::Ok) return Fail(kExitGrabFailed, "grab failed: " + ScreenStatusText(st));
        CxImage picture;
        if (!PictureFromGrab(std::move(grab), picture)) return Fail(kExitGrabFailed, "grab failed: " + std::string(vxplat::toString(vxplat::GrabStatus::TooLarge)));
        Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
        const int status = o.clipboard ? OfferOut(picture) : WriteOut(picture, output, format, !o.outputGiven);
        if (status == 0) Say(o.clipboard ? "on the clipboard" : "written");
        return status;
    }
    if (o.select == GrabOptions::Select::OnScreen) return SelectOnScreen(system, o, output, format);
    const bool pick = o.select == GrabOptions::Select::Pick || o.select == GrabOptions::Select::PickAgain;
    if (pick && !system.ChooserWindow())
        return Fail(kExitNoMatch, "--pick works in a Wayland session, through the desktop portal; here every window is listed "
                                  "(see --list)");
    if (!pick && !system.Connected()) {
        // KDE Plasma hides its windows until Vantix is trusted: that, not the missing XWayland,
        // is what the user can change.
        if (const std::string trust = vxplat::TrustNotice(); !trust.empty())
            return Fail(kExitNoDisplay, trust + " No X display (XWayland) is open here, so there are none.");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return Fail(kExitNoDisplay, wayland && *wayland
                                        ? "no X display: in a Wayland session X11 windows are grabbed through XWayland; a native window with --pick"
                                        : "cannot open the display (is DISPLAY set?)");
    }
    Say("display open");
    // Where the desktop keeps windows from us, the user learns why they are missing.
    if (const std::string notice = vxplat::SessionNotice(); !notice.empty() && (o.verbose || o.action == GrabOptions::Action::List)) {
        std::string line = notice;
        for (size_t at; (at = line.find("\n\n")) != std::string::npos;) line.replace(at, 2, " ");
        std::fprintf(stderr, "vantix-grab: %s\n", line.c_str());
    }
    if (o.action == GrabOptions::Action::List) return List(system, o.json);

    Delay(o.delaySeconds);
    const vxplat::WindowId target = Choose(system, o);
    if (!target) return Fail(kExitNoMatch, "no window matches");
    // The chooser is the grab's own time: a failure names the portal's reason; a closed chooser
    // is the user's choice, not a fault.
    auto grabFailed = [](vxplat::GrabStatus st) {
        if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "no window was shared (the chooser was closed)");
        return Fail(kExitGrabFailed, st == vxplat::GrabStatus::WindowGone ? "the window closed before it was grabbed"
                                                                          : std::string("grab failed: ") + vxplat::toString(st));
    };
    Say("window " + system.WindowIdText(target) + " \"" + PrintableText(system.GetWindowText(target)) + "\"");

    CxImage picture;
    if (o.likeDialog) {
        CNoCaptureHost host;
        const CaptureResult r = CapturePicture(system, target, host, picture);
        if (r.outcome != CaptureOutcome::Captured) return grabFailed(r.outcome == CaptureOutcome::WindowGone ? vxplat::GrabStatus::WindowGone : r.grab);
    } else if (o.noRaise) {
        vxplat::GrabStatus st = system.ChooseWindow(target);
        vxplat::Grab grab;
        if (st == vxplat::GrabStatus::Ok) st = system.GrabAsItStands(target, !o.noFrame, grab);
        if (st != vxplat::GrabStatus::Ok) return grabFailed(st);
        if (!PictureFromGrab(std::move(grab), picture)) return grabFailed(vxplat::GrabStatus::TooLarge);
    } else {
        const vxplat::GrabStatus st = GrabInPlace(system, target, !o.noFrame, picture);
        if (st != vxplat::GrabStatus::Ok) return grabFailed(st);
    }
    Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
    const int status = o.clipboard ? OfferOut(picture) : WriteOut(picture, output, format, !o.outputGiven);
    if (status == 0) Say(o.clipboard ? "on the clipboard" : "written");
    return status;
}
