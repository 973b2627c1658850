// Pointing on a frozen screen through an overlay of the back end's (X11 override-redirect
// windows, Wayland layer-shell surfaces): the screen is grabbed first, each monitor's part shown
// over it, the user's pointer and keys fed into the selection, and the result cut from the frozen
// picture. The back end supplies the overlay; everything else is here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/select/overlay_picture.h"
#include "platform/select/selection.h"

namespace vxplat::select {

struct OverlayEvent {
    enum class Type { Idle, Motion, Press, Release, OtherButton, Key, Lost } type = Type::Idle;
    int x = 0, y = 0;  // the pointer, in layout coordinates (Motion, Press, Release)
    Key key = Key::Escape;
    bool shift = false;
};

// One surface per monitor, covering it, above everything, taking the pointer and the keyboard.
class IOverlay {
public:
    virtual ~IOverlay() = default;
    // Shows a surface for each picture (the monitor it covers, its size in device pixels);
    // Ok, or why it cannot (NoOverlay, OverlayRefused, Disconnected).
    virtual GrabStatus Open(const std::vector<const MonitorPicture*>& pictures) = 0;
    // The pixels of surface `i` to paint (4 bytes a pixel, B, G, R, A, top row first) and their
    // row length; Present shows what was painted.
    virtual uint8_t* Pixels(size_t i, size_t& stride) = 0;
    virtual void Present(size_t i) = 0;
    // After the first pictures are presented: Ok once the surfaces are up and hold the pointer and
    // the keyboard, else why not (OverlayRefused where another program holds them).
    virtual GrabStatus Shown() { return GrabStatus::Ok; }
    // The next event, waiting at most `timeoutMs` (Type::Idle when none came).
    virtual OverlayEvent Next(int timeoutMs) = 0;
    // Where the pointer is (false: unknown), and moving it (the arrow keys do).
    virtual bool PointerAt(int& x, int& y) = 0;
    virtual void WarpPointer(int x, int y) = 0;
    // Takes the surfaces off the screen; returns once they are gone. Called again harmlessly.
    virtual void Close() = 0;
};

// Where the windows a click can take come from: the system's list and stacking order, or nowhere
// (a desktop that tells no window's place: a click takes the monitor, a drag a rectangle).
enum class WindowPlaces { Listed, Unknown };

// The whole pick on `system`'s screen through `overlay`. The windows a click can take are the
// visible ones on the desktop shown, from the system's list and stacking order. With
// WindowPlaces::Unknown a pick of windows only is NoWindowPick.
// `ownPixels` false: the system reads a window only as the screen shows it (its GrabAsItStands is
// the screen's rectangle), so a covered window is taken as the frozen screen showed it too.
GrabStatus PickWithOverlay(IWindowSystem& system, IOverlay& overlay, const PickRequest& request, Picked& out,
                           WindowPlaces places = WindowPlaces::Listed, bool ownPixels = true);

// One monitor's frozen picture: `area` of the layout at `scale` device pixels per layout pixel.
struct Frozen {
    Rect area;
    Grab grab;
    double scale = 1;
};
// `area` (layout coordinates) from the monitors' frozen pictures, as a screen grab of it has it: at
// the highest scale among the monitors it covers (a monitor of a lower scale enlarged by nearest
// neighbour), black where no monitor lies; false when it covers none.
bool ComposeFrozen(const std::vector<Frozen>& frozen, const Rect& area, Grab& out);

// `area` (layout coordinates) of a grab of `grabArea` at `scale` device pixels per layout pixel, as
// a grab of its own; false when nothing of it lies in the grab.
bool CutGrab(const Grab& grab, const Rect& grabArea, double scale, const Rect& area, Grab& out);

}  // namespace vxplat::select
