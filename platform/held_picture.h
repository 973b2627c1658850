// A stand-in window that holds a picture the desktop handed over without naming a window (a window
// shared through the portal's chooser, a pick in KWin's or GNOME's own UI): the capture's steps
// then work on that picture. Its place is its own size at the origin; it is never moved or raised.
#pragma once

#include "platform/platform.h"

namespace vxplat {

// The stand-in for a window picked in the desktop's own UI, which did not say which window it was.
constexpr WindowId kPickedStandIn = 0xFFFFFFFF00000011ull;
constexpr const char* kPickedStandInText = "The window picked on the screen";

class HeldPicture {
public:
    void Hold(Grab picture) {
        m_picture = std::move(picture);
        m_held = true;
    }
    void Drop() {
        m_picture = Grab();
        m_held = false;
    }
    bool Held() const { return m_held; }
    const Grab& Picture() const { return m_picture; }

    bool Placement(WindowPlacement& p) const;
    // Never the picture's own size: the window it shows is taken whole, as it stood.
    void MaximizedSize(int& cx, int& cy) const;
    bool Rects(Rect& visible, Rect& client) const;
    // The part `area` of the picture, white where it falls outside; WindowGone when none is held.
    GrabStatus Part(const Rect& area, Grab& out) const;

private:
    bool m_held = false;
    Grab m_picture;
};

}  // namespace vxplat
