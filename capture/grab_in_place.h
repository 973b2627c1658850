// A grab of a window where it stands, the command-line grabber's default: nothing is moved or
// resized; a minimised window (or one on another virtual desktop) is brought back and the window
// raised, so that all of it is seen. The keyboard focus then returns to the window that had it.
#pragma once

#include "imagekit/cximage.h"
#include "platform/platform.h"

// The window as seen (frame and caption included), or its client area alone.
vxplat::GrabStatus GrabInPlace(vxplat::IWindowSystem& system, vxplat::WindowId target, bool withFrame, CxImage& out);
