// The window-system and process layer: the operations the capture needs, shaped like the desktop
// services they stand in for, implemented on /proc with one back end per kind of desktop: X11, sway,
// wayfire, Hyprland, wlroots compositors, KDE's KWin and the desktop portal (and by a fake for unit
// tests). No X11 or Wayland type or macro appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vxplat {

using ProcessId = uint32_t;
using WindowId = uint64_t;      // the client window the user sees; 0 is no window
using ProcessHandle = int;      // -1 is no handle
using ModuleHandle = uint64_t;  // start address of the module's first mapping

constexpr ProcessHandle kNoHandle = -1;
constexpr uint32_t kStyleVisible = 0x10000000;

enum ShowCommand : int {
    kShowHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShow = 5,
    kShowRestore = 9,
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowPlacement {
    int showCmd = kShowNormal;
    Rect normalPosition;  // the frame's rectangle on screen (frame and caption included)
};

// Pixels of a grab in the image kit's layout: rows bottom-up, each `stride` bytes (padded to 4),
// 24 bits as blue, green, red, 32 bits as blue, green, red, alpha (a window's own transparency,
// not premultiplied), or 8-bit indices into `palette` (R, G, B triples).
struct Grab {
    uint32_t width = 0, height = 0;
    uint16_t bpp = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> paletteRGB;
};

// One monitor of the desktop: its name as the desktop gives it (the RandR monitor's or output's
// name on X11, the compositor's output name on Wayland), its place in the layout (the coordinates
// windows have), and how many device pixels it shows per layout pixel.
struct Monitor {
    std::string name;
    Rect area;
    double scale = 1;
};

// Why a grab gave no picture.
enum class GrabStatus {
    Ok,
    WindowGone,   // the window closed before or during the grab
    NoDisplay,    // no window system to read from
    TooLarge,     // the requested size cannot be held in memory
    ReadFailed,   // the display refused to hand out the pixels
    WindowUnreadable,  // XWayland did not hand out the window's own pixels (its screen holds none)
    OtherDesktop, // the window is on another virtual desktop and could not be brought to this one
    NotShown,     // the window is not on the screen (the window manager keeps it unmapped)
    FrameNotShown,  // the compositor did not show the window, and the frame it draws is in no window's own pixels
    Disconnected,   // the compositor went away
    UnknownFormat,  // the compositor's pixels came in a layout the kit cannot take
    Refused,        // the compositor does not let this program read the screen
    NoScreenshots,          // KWin runs without its screenshot service
    NoScreenshotsNoOpenGL,  // the same, because KWin draws without OpenGL (which the service needs)
    // Grabs through the desktop portal's chooser:
    Cancelled,       // the user closed the chooser without sharing a window (not a fault)
    NoSessionBus,    // the session bus, through which the portal is reached, cannot be reached
    NoPortal,        // no desktop portal that can cast the screen answers
    NoWindowSource,  // the portal shares whole screens only
    PortalRefused,   // the portal turned the request down
    NoPipeWire,      // the stream's PipeWire remote could not be reached
    NoFrame,         // the stream delivered no picture in time
    // Grabs of the screen:
    ScreenGone,      // a monitor the grab needed went away (or changed) before its pixels were read
    NoScreenGrab,    // this desktop lets no program read the screen
    // Pointing at a window or an area on the screen:
    NoPicker,        // this desktop offers no way to point at a window or an area
    NoOverlay,       // the compositor lets no program draw over the screen (no wlr-layer-shell)
    OverlayRefused,  // the pointer or the keyboard could not be taken for the selection (another program holds it)
    NoWindowPick,    // the desktop tells no window's place: areas and monitors can be pointed at, windows not
    // Pointing through the desktop portal's screenshot UI:
    NoScreenshotPortal,  // no desktop portal answers with an interactive screenshot
    ScreenshotFailed,    // the portal handed over no picture to read
    ScreenshotEnded,     // the UI ended without a picture, the portal not saying whether the user cancelled it
                         // (GNOME 48's answers Escape so): taken as a cancel
    PortalGone,          // the portal left the session bus while the user was choosing
    ScreenshotNoAnswer,  // the screenshot UI did not answer in the time given to the user
};
const char* toString(GrabStatus status);

// The stand-in row of Capture Window that picks a window on the screen (PickerWindow), and its text.
constexpr uint64_t kPickerStandIn = 0xFFFFFFFF00000010ull;
constexpr const char* kPickerRowText = "Pick a window on the screen\xe2\x80\xa6";

// What a window's picture may hold besides its pixels (vantix-grab --alpha, --shadow).
struct GrabLook {
    bool alpha = false;   // the window's own transparency: a 32-bit grab
    bool shadow = false;  // the shadow the desktop draws around it, as a transparent margin
};

// The mouse pointer as the desktop shows it (vantix-grab --pointer): its picture (top row first,
// 4 bytes a pixel: red, green, blue, alpha, not premultiplied) at `scale` picture pixels per layout
// pixel, its hot spot in the picture, and where the hot spot is, in layout coordinates.
struct PointerPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int hotX = 0, hotY = 0;
    int x = 0, y = 0;
    double scale = 1.0;
};

// Draws the pointer over the picture of `area` (layout coordinates) at `scale` device pixels per
// layout pixel, where it stands (nothing where it is off the area). `bits`: the picture's rows in
// the kit's layout (bottom-up, `stride` bytes each, 24 or 32 bits a pixel); a 32-bit picture takes
// the pointer's alpha too.
void DrawPointer(uint8_t* bits, uint32_t width, uint32_t height, uint32_t stride, uint16_t bpp, const Rect& area, double scale,
                 const PointerPicture& pointer);

// Pointing on the screen (vantix-grab --select, Capture Window's "Pick a window on the screen…"):
// what may be taken, and what was.
enum class PickMode { Any, Window, Region };
struct PickRequest {
    PickMode mode = PickMode::Any;
    bool withFrame = true;  // a window with its frame and caption (else its client area)
    bool picture = true;    // the picture too (the dialog's pick wants the window alone)
};
struct Picked {
    enum class Kind { Window, Region, Monitor } kind = Kind::Region;
    WindowId window = 0;  // Kind::Window
    Rect area;            // what was taken, in layout coordinates
    Grab picture;         // its pixels, in device pixels
    // A window that something covered or that reached off the screen: taken from its own pixels
    // (as --no-raise reads them), not from the frozen screen.
    bool ownPixels = false;
    // The desktop handed over the picture alone (GNOME's screenshot UI): its kind and place are
    // unknown, and `area` is its size at the origin.
    bool placeUnknown = false;
};

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // Processes. EnumProcesses fills as many ids as fit (the idle pseudo-process 0 first) and
    // reports the bytes written; EnumProcessModules reports the bytes the whole list needs.
    virtual bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesReturned) = 0;
    virtual ProcessHandle OpenProcess(ProcessId pid) = 0;  // query and memory-read rights
    virtual bool EnumProcessModules(ProcessHandle process, ModuleHandle* modules, uint32_t bytes, uint32_t* bytesNeeded) = 0;
    // The first module alone (0 where there is none or the process cannot be read): a system that
    // can stop reading there does.
    virtual ModuleHandle FirstProcessModule(ProcessHandle process) {
        ModuleHandle first = 0;
        uint32_t needed = 0;
        return EnumProcessModules(process, &first, sizeof first, &needed) && needed ? first : 0;
    }
    virtual void CloseHandle(ProcessHandle process) = 0;

    // Top-level windows in stacking order, topmost first, until the callback returns false.
    // Style and owner questions asked during a walk are answered from the walk's snapshot.
    virtual void EnumWindows(const std::function<bool(WindowId)>& callback) = 0;
    // Drops the snapshot, so that the next walk sees the desktop as it is now.
    virtual void ForgetSnapshot() = 0;
    virtual uint32_t GetWindowStyle(WindowId window) = 0;          // kStyleVisible, or 0
    virtual ProcessId GetWindowProcessId(WindowId window) = 0;     // 0 when unknown
    virtual std::string GetWindowText(WindowId window) = 0;        // UTF-8, at most 255 bytes
    virtual bool IsWindow(WindowId window) = 0;

    // Placement and the capture's window actions. Each action waits (with a time limit) until the
    // window manager has carried it out.
    virtual bool GetWindowPlacement(WindowId window, WindowPlacement& placement) = 0;
    virtual void ActivateWindow(WindowId window) = 0;
    virtual void ShowWindow(WindowId window, int command) = 0;
    // The window's top-left corner (frame included) to the top-left corner of its monitor's work
    // area (the screen's corner on a plain desktop), on top, size kept.
    virtual void MoveToTopLeft(WindowId window) = 0;
    // The maximised size on the monitor that holds the window: its work area, plus the 4 pixels of
    // borders in each direction that the capture's size rule takes back.
    virtual void MaximizedSize(WindowId window, int& cx, int& cy) = 0;
    // Waits until our own top-level window has left the screen after the toolkit hid it.
    virtual void WaitHidden(WindowId window, uint32_t timeoutMs) = 0;

    // The w x h pixels on screen from the window's top-left corner (frame and caption included),
    // white where they fall off the screen. On X11 the window as it stands at the grab: a tiling
    // or dynamic manager may have laid it out anew since its size was reckoned.
    virtual GrabStatus GrabWindow(WindowId window, int w, int h, Grab& out) = 0;

    // What the command-line grabber needs besides the capture's own steps.
    // True when the display named by $DISPLAY could be opened.
    virtual bool Connected() = 0;
    // The window the window manager marks active; 0 when none is known.
    virtual WindowId GetActiveWindow() = 0;
    // The window as seen now (frame and caption included) and its client area, in screen pixels.
    virtual bool GetWindowRects(WindowId window, Rect& visible, Rect& client) = 0;
    // The pixels of `area` on screen, white where they fall off it; WindowGone when `window` has gone.
    virtual GrabStatus GrabArea(WindowId window, const Rect& area, Grab& out) = 0;
    // The short name of a process, as ps shows it; empty when unknown.
    virtual std::string GetProcessName(ProcessId pid) = 0;
    // False for a window on another virtual desktop than the one shown (ActivateWindow brings it
    // to the one shown); true where there are no virtual desktops.
    virtual bool OnCurrentDesktop(WindowId) { return true; }

    // True where the desktop lists windows whose process it does not tell (a wlroots compositor's
    // native windows): the list then shows them after the processes' windows, with process id 0.
    virtual bool ListsWindowsWithoutProcess() { return false; }

    // Desktops that list no window of other programs (the desktop portal) offer stand-ins: one
    // that opens the desktop's own chooser, and one for the window shared last time (which the
    // desktop may hand over again without asking). 0 where there is no such stand-in.
    virtual WindowId ChooserWindow() { return 0; }
    virtual WindowId LastSharedWindow() { return 0; }
    // For a stand-in: asks the desktop for the window and takes its picture now, as it stands;
    // placement, size and grab then answer for that picture. Ok at once for any other window.
    virtual GrabStatus ChooseWindow(WindowId) { return GrabStatus::Ok; }

    // The screen, for vantix-grab's --screen, --monitor and --region. Monitors() lists the monitors
    // as arranged now (empty where the desktop tells none). GrabScreen reads `area` of the layout as
    // the screen shows it, every window on it, in device pixels: at the scale of the monitors it
    // covers, the highest where they differ (a monitor of a lower scale is enlarged to it); what
    // lies outside every monitor is black (on X11, what the root window holds there). ScreenGone
    // when a monitor that holds part of `area` went away.
    virtual std::vector<Monitor> Monitors() { return {}; }
    virtual GrabStatus GrabScreen(const Rect& /*area*/, Grab& /*out*/) { return GrabStatus::NoScreenGrab; }
    // The user points at what to take on the screen, frozen as it was at the start (an overlay
    // shows that picture, so menus and tooltips stay and the overlay is never in the result): a
    // window by a click, a rectangle by a drag, the monitor by a click on the desktop (PickMode::Any).
    // Cancelled when the user cancels (Escape, a right click, the overlay gone); NoPicker where the
    // desktop offers no way to point.
    virtual GrabStatus PickOnScreen(const PickRequest& /*request*/, Picked& /*out*/) { return GrabStatus::NoPicker; }
    // Capture Window's stand-in row "Pick a window on the screen…" where the desktop lets the user
    // point at one (0 where not). PickWindow runs that pick: the window picked, which the capture
    // then takes as usual (where the desktop tells no window, as with a chooser, a stand-in that
    // holds the picture).
    virtual WindowId PickerWindow() { return 0; }
    virtual GrabStatus PickWindow(WindowId& picked);
    // The window as the desktop draws it, where it stands (GrabAsItStands's pixels), with what
    // `look` asks where the desktop keeps it: its transparency, its shadow. `unmet` gets one
    // sentence for each that cannot be given here (the grab is then made without it); `taken` the
    // rectangle taken, in layout coordinates.
    virtual GrabStatus GrabAsDrawn(WindowId window, bool withFrame, const GrabLook& look, Grab& out, Rect& taken,
                                   std::vector<std::string>& unmet);
    // Why GrabAsDrawn gives no window's transparency here (empty where it does).
    virtual std::string WhyNoAlpha() { return "this desktop keeps no window's transparency for other programs"; }
    // Why it gives no window's shadow (GrabAsDrawn's default says both).
    virtual std::string WhyNoShadow() { return "this desktop gives no window's shadow to other programs"; }
    // The pointer now; false where the desktop does not show it to other programs.
    virtual bool GetPointerPicture(PointerPicture& /*out*/) { return false; }
    // Where the desktop paints the pointer into the pixels it hands over itself (a compositor's
    // screen copy, KWin's screenshots) and tells no program its picture: PaintsPointer says so, and
    // PaintPointer(true) has every grab from then on (window, area, screen, the selection's frozen
    // screen) come with the pointer where it stands.
    virtual bool PaintsPointer() { return false; }
    virtual void PaintPointer(bool /*on*/) {}
    // The window as it stands, neither restored, moved nor raised (vantix-grab --no-raise): by
    // default what the screen shows of its rectangle; a back end that can read a window's own
    // contents (covered parts included) does so.
    virtual GrabStatus GrabAsItStands(WindowId window, bool withFrame, Grab& out);

    virtual void Sleep(uint32_t ms) = 0;

    // Window ids as the desktop writes them: X11's as 0x hexadecimal, a Wayland compositor's in its
    // own form (sway's container number, KWin's uuid). ParseWindowId takes that form back (and a
    // plain number); 0 when the text names no window of this desktop.
    virtual std::string WindowIdText(WindowId window);
    virtual WindowId ParseWindowId(const std::string& text);
    // The window manager or compositor as it names itself, with its version where it tells (empty
    // where it tells nothing).
    virtual std::string DesktopName() { return {}; }
    // The id of a top-level window of our own, from the X id the toolkit gives (the program's own
    // windows are X11 windows, through XWayland in a Wayland session); 0 when it is not listed.
    virtual WindowId FromToolkitWindow(uint64_t x11Window) { return x11Window; }
};

// The real desktop: /proc and the window system of the session, chosen at the first call: in a
// Wayland session the compositor's own interfaces where it has them (sway's IPC with the wlroots
// screen copy; KWin's window management and screenshots), else the X display named by $DISPLAY
// (XWayland's in a Wayland session). Always usable; without a display every window operation fails
// or finds nothing.
IWindowSystem& System();

// What vantix-grab --check reports of this session.
struct SessionReport {
    std::string backend;  // x11, sway, kwin, wayfire, hyprland, wlroots, portal
    std::string reason;   // why this back end was chosen
    std::string desktop;  // the window manager or compositor, with its version where it tells
    struct Item {
        std::string what;  // list, window grab, move, screen grab, pick, clipboard, alpha, pointer
        enum class State { Works, AfterStep, NotHere } state = State::NotHere;
        std::string why;   // the step, or why not (empty where it works)
    };
    std::vector<Item> items;
};
SessionReport CheckSession();

// The problem with a back end named by VANTIX_BACKEND (an unknown name, or one that cannot run in
// this session); empty when there is none.
std::string BackendProblem();

// What the user should be told once about this session before the window list means anything (the
// windows that cannot be listed, and how to change that); empty when every window is listed.
std::string SessionNotice();
// The same notice when its reason is that the desktop does not trust this program (KDE Plasma,
// Vantix not installed); empty otherwise. Without an X display that is why nothing is listed.
std::string TrustNotice();

}  // namespace vxplat
