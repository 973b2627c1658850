// A grab of a window where it stands, the command-line grabber's default: nothing is moved or
// resized; a minimised window (or one on another virtual desktop) is brought back and the window
// raised, so that all of it is seen. The keyboard focus then returns to the window that had it.
#pragma once

#include "imagekit/cximage.h"
#include "platform/platform.h"

#include <string>
#include <vector>

// The window as seen (frame and caption included), or its client area alone; with `look`, its
// transparency and shadow where the desktop keeps them (`unmet` says what it cannot give). `taken`
// gets the rectangle taken, in layout coordinates.
vxplat::GrabStatus GrabInPlace(vxplat::IWindowSystem& system, vxplat::WindowId target, bool withFrame, CxImage& out,
                               const vxplat::GrabLook& look = {}, std::vector<std::string>* unmet = nullptr,
                               vxplat::Rect* taken = nullptr);
