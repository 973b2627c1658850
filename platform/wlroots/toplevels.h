// A client of the ext- window protocols that wlroots compositors speak (labwc, wayfire, sway): the
// toplevels from ext-foreign-toplevel-list, their states and activation from wlr-foreign-toplevel-
// management where the compositor offers it, and a toplevel's own pixels through
// ext-image-copy-capture with a toplevel capture source. None of these protocols tells a window's
// place on the screen or its process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::wlroots {

struct Toplevel {
    std::string identifier;  // the compositor's own id, unique for the session
    std::string title, appId;
    bool managed = false;  // matched with a wlr-foreign-toplevel handle: the states below are known
    bool activated = false, maximized = false, minimized = false, fullscreen = false;
};

class ToplevelClient {
public:
    ToplevelClient();
    ~ToplevelClient();
    ToplevelClient(const ToplevelClient&) = delete;
    ToplevelClient& operator=(const ToplevelClient&) = delete;

    // Connects to the compositor named by $WAYLAND_DISPLAY; false when there is none or it does not
    // list its toplevels (ext-foreign-toplevel-list).
    bool Connect();
    bool Connected() const;
    // What the compositor offers besides the list.
    bool CanCapture() const;   // ext-image-copy-capture with toplevel sources
    bool CanManage() const;    // wlr-foreign-toplevel-management (activate, states) and a seat

    // The toplevels as the compositor has them now, in the order it announced them (oldest first).
    // False when the compositor went away.
    bool Refresh(std::vector<Toplevel>& out, int timeoutMs = 2000);

    // Activation (which raises the window) and the states, through wlr-foreign-toplevel-management;
    // false when the window is gone or the compositor does not offer it. They do not wait.
    bool Activate(const std::string& identifier);
    bool SetMinimized(const std::string& identifier, bool on);
    bool SetMaximized(const std::string& identifier, bool on);

    // The toplevel as it stands, covered parts included, in device pixels. WindowGone when it
    // closed; Disconnected when the compositor went away; Refused when the compositor captures no
    // toplevels; UnknownFormat, ReadFailed, TooLarge otherwise.
    // With `alpha`, a buffer format with alpha gives a 32-bit grab (the window's transparency as the
    // compositor keeps it); a format without gives 24 bits as ever.
    GrabStatus Capture(const std::string& identifier, Grab& out, int timeoutMs = 3000, bool alpha = false);
    // With `on`, the compositor paints the pointer into the sessions opened from now on (paint_cursors).
    void PaintPointer(bool on);
    // The size a capture of the toplevel has now (its buffer size), without copying its pixels.
    GrabStatus CaptureSize(const std::string& identifier, uint32_t& width, uint32_t& height, int timeoutMs = 2000);
    // Whether a capture of the toplevel can keep its transparency: the compositor offers a buffer
    // format with alpha for it (wlroots 0.19 and 0.20 offer only their outputs' opaque XRGB8888).
    GrabStatus CaptureOffersAlpha(const std::string& identifier, bool& alpha, int timeoutMs = 2000);

    struct State;
    struct Session;

private:
    // One frame of the toplevel through `held` (a session opened here when it is empty).
    GrabStatus CaptureWith(const std::string& identifier, std::unique_ptr<Session>& held, Grab& out, int64_t deadline, bool alpha);

    std::unique_ptr<State> m;
};

}  // namespace vxplat::wlroots
