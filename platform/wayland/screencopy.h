// Pixels of a wlroots compositor's outputs through wlr-screencopy into shared memory: an area of the
// layout (logical coordinates, as sway's tree gives them) at the outputs' own device pixels.
#pragma once

#include <memory>
#include <string>

#include "outputs.h"
#include "platform/platform.h"

namespace vxplat::wayland {

class ScreenCopy {
public:
    ScreenCopy();
    ~ScreenCopy();
    ScreenCopy(const ScreenCopy&) = delete;
    ScreenCopy& operator=(const ScreenCopy&) = delete;

    // Connects to the compositor named by $WAYLAND_DISPLAY; false when there is none or it does not
    // offer the screen-copy protocol. Called again after a failure, it tries anew.
    bool Connect();
    // The pixels of `area`: one picture pixel per device pixel of the output that holds its top-left
    // corner (an area of 100 x 50 on an output of scale 2 gives 200 x 100), white off the outputs.
    // Every wait is bounded by `timeoutMs`. Disconnected when the compositor went away,
    // UnknownFormat for a buffer format the kit cannot take, ReadFailed when the copy failed.
    GrabStatus Grab(const LayoutBox& area, vxplat::Grab& out, int timeoutMs = 3000);

    struct State;

private:
    std::unique_ptr<State> m;
};

}  // namespace vxplat::wayland
