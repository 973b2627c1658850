// KWin's D-Bus services (through GIO): the screenshot of an area into a pipe, and a script that
// moves a window's frame. vantix-grab has them in a module of their own (libvantix-kwin-dbus.so),
// which KWin's module loads on the first call: a window list needs no D-Bus, so no GIO.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::kwin {

// True when KWin owns its name on the session bus.
bool KWinOnBus();

// Starts connecting to the session bus on a thread of GIO's, so that the first call finds the
// connection made (or nearly).
void OpenBusSoon();
// Waits until the requests sent without waiting for their answers have left this process.
void FlushBus();

// The pixels of the area (logical coordinates) at the outputs' device pixels, through
// org.kde.KWin.ScreenShot2.CaptureArea. Refused when KWin does not trust this program,
// Disconnected when KWin has gone, UnknownFormat for a pixel layout the kit cannot take.
GrabStatus CaptureArea(int x, int y, int w, int h, Grab& out, int timeoutMs = 5000);

// A screenshot as KWin wrote it: `height` rows of `stride` bytes, top row first, in a wl_shm format.
struct RawShot {
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool premultiplied = false;  // a format with alpha: its colours premultiplied
    std::vector<uint8_t> data;
};
// The same as raw rows (to be composed into a screen grab).
GrabStatus CaptureAreaRaw(int x, int y, int w, int h, RawShot& out, int timeoutMs = 5000);
// The whole output `name` at its device pixels (ScreenShot2.CaptureScreen); ScreenGone when KWin
// has no output of that name.
GrabStatus CaptureScreenRaw(const std::string& name, RawShot& out, int timeoutMs = 5000);
// The window `uuid` as KWin draws it alone (ScreenShot2.CaptureWindow): whole, covered parts too,
// with its decoration when `decoration`, without its shadow. WindowGone when KWin knows no such window.
GrabStatus CaptureWindow(const std::string& uuid, bool decoration, Grab& out, int timeoutMs = 5000);
// The same as raw rows, the shadow KWin draws around the window included where `shadow`: the format
// says whether the pixels carry the window's alpha.
GrabStatus CaptureWindowRaw(const std::string& uuid, bool decoration, bool shadow, RawShot& out, int timeoutMs = 5000);

// A screenshot into the kit's rows: 24 bits, or with `withAlpha` 32 bits with the alpha its format
// carries (UnknownFormat for one without).
GrabStatus ToGrab(const RawShot& shot, Grab& out, bool withAlpha = false);

// KWin's version as its support information tells it ("5.27.5"); empty when it does not answer.
std::string Version();

// With `on`, KWin paints the pointer into every screenshot from now on (its include-cursor).
void IncludeCursor(bool on);

// False where KWin draws without OpenGL (QPainter), when it takes no screenshots at all.
bool DrawsForScreenshots();

// KWin's own window pick (ScreenShot2.CaptureInteractive of a window): the user clicks a window,
// which KWin draws alone as CaptureWindow does. `windowId` is its uuid where KWin tells it (version
// 4 of the interface on), else empty. Cancelled when the user cancels KWin's picker.
GrabStatus CaptureInteractiveWindow(bool decoration, Grab& out, std::string& windowId, int timeoutMs = 10 * 60 * 1000);

// Starts moving the frame of the window `uuid` to the top-left corner of the usable area of its
// output, by a script run in KWin; false when KWin did not take the script. KWin runs it soon after:
// the caller waits for the move, then ends the script (without waiting for KWin's answer).
bool StartMoveToCorner(const std::string& uuid);
void EndMoveToCorner();

// The calls above as the D-Bus module hands them to KWin's module.
struct BusCalls {
    uint32_t version, size;
    decltype(&KWinOnBus) kwinOnBus;
    decltype(&OpenBusSoon) openBusSoon;
    decltype(&FlushBus) flushBus;
    decltype(&CaptureArea) captureArea;
    decltype(&CaptureAreaRaw) captureAreaRaw;
    decltype(&CaptureScreenRaw) captureScreenRaw;
    decltype(&CaptureWindow) captureWindow;
    decltype(&CaptureWindowRaw) captureWindowRaw;
    decltype(&ToGrab) toGrab;
    decltype(&Version) version_;
    decltype(&IncludeCursor) includeCursor;
    decltype(&DrawsForScreenshots) drawsForScreenshots;
    decltype(&CaptureInteractiveWindow) captureInteractiveWindow;
    decltype(&StartMoveToCorner) startMoveToCorner;
    decltype(&EndMoveToCorner) endMoveToCorner;
};
// Changes whenever BusCalls does.
constexpr uint32_t kBusCallsVersion = 1;

}  // namespace vxplat::kwin
