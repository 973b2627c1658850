// Pixels of a wlroots compositor's outputs through wlr-screencopy into shared memory: an area of the
// layout (logical coordinates, as sway's tree gives them) at the outputs' own device pixels. Any
// back end of a compositor with wlr-screencopy (sway, labwc, wayfire, Hyprland) takes its window
// grabs (Grab), its monitors (Monitors) and its screen grabs (GrabScreen) from here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outputs.h"
#include "platform/platform.h"

namespace vxplat::wayland {

struct CopiedPiece;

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

    // The outputs as they are now (a round trip): their names (xdg-output's, else wl_output's),
    // logical boxes and scales; empty without a compositor. The list is remembered for GrabScreen.
    // `active`, where given, names the outputs in use: a compositor may keep announcing an output
    // it has switched off (sway 1.7 keeps a disabled output's wl_output, with its last place),
    // which a back end that can tell (sway's IPC) leaves out this way, here and in GrabScreen.
    std::vector<Monitor> Monitors(const std::vector<std::string>* active = nullptr, int timeoutMs = 2000);
    // The pixels of `area` as IWindowSystem::GrabScreen has them: every output the area covers
    // copied, the picture at the highest scale among them (an output of a lower scale enlarged by
    // nearest neighbour), black off the outputs. ScreenGone when an output that Monitors() listed
    // within the area has gone or changed its place, size or scale since, or went away during the
    // copy; Disconnected, UnknownFormat and ReadFailed as for Grab.
    GrabStatus GrabScreen(const LayoutBox& area, vxplat::Grab& out, const std::vector<std::string>* active = nullptr,
                          int timeoutMs = 5000);

    // With `on`, every copy from now on has the pointer painted in by the compositor where it stands
    // (the protocol's overlay_cursor).
    void PaintPointer(bool on);

    // Whether the compositor offers the global interface `name` (wlr-layer-shell for the
    // selection's overlay, say); false without a compositor. Reached(): whether there is one.
    bool Offers(const char* name);
    bool Reached();

    struct State;

private:
    GrabStatus CopyArea(const LayoutBox& area, std::vector<std::unique_ptr<CopiedPiece>>& pieces, int64_t deadline,
                        const std::vector<std::string>* active = nullptr);

    std::unique_ptr<State> m;
};

}  // namespace vxplat::wayland
