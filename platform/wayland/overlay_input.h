// The layer-shell overlay's arithmetic, apart from any Wayland type so that it is tested alone: the
// keys the selection takes (by keysym, and by evdev code without a keymap), how a monitor's surface is sized at its scale, the
// pointer's surface-local coordinates in the layout, and the cross drawn where the keys moved the
// pointer (a Wayland client cannot move the pointer itself).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/select/selection.h"

namespace vxplat::wayland {

// Linux evdev codes (linux/input-event-codes.h) of the keys and buttons the overlay reads.
enum EvdevCode : uint32_t {
    kKeyEsc = 1,
    kKeyEnter = 28,
    kKeyLeftShift = 42,
    kKeyRightShift = 54,
    kKeyKpEnter = 96,
    kKeyUp = 103,
    kKeyLeft = 105,
    kKeyRight = 106,
    kKeyDown = 108,
    kBtnLeft = 0x110,
    kBtnRight = 0x111,
};

// The selection's key for a keysym of the compositor's keymap (xkbcommon's names: Left, KP_Left,
// Return, KP_Enter, Escape...); false for any other.
bool SelectionKeysym(uint32_t keysym, select::Key& key);
// The same for an evdev code, where the compositor sends no keymap (the codes of a standard keyboard).
bool SelectionKey(uint32_t code, select::Key& key);
inline bool ShiftKey(uint32_t code) { return code == kKeyLeftShift || code == kKeyRightShift; }
// Arrows repeat while held, as the compositor's repeat rate says; Return and Escape act once.
inline bool RepeatingKey(select::Key key) { return key != select::Key::Return && key != select::Key::Escape; }

// How a monitor's surface shows its picture. `logicalW` x `logicalH` is the surface's size as the
// compositor configured it, `deviceW` x `deviceH` the picture's (the monitor at its scale).
struct SurfacePlan {
    enum class Way {
        BufferScale,  // a whole-number scale: the picture as the buffer, wl_surface.set_buffer_scale
        Viewport,     // any other: the picture as the buffer, wp_viewport's destination the surface
        Reduced,      // no viewporter: the picture reduced to the surface's size, one buffer pixel a layout pixel
    } way = Way::BufferScale;
    int bufferW = 0, bufferH = 0;
    int bufferScale = 1;
};
SurfacePlan PlanSurface(int logicalW, int logicalH, int deviceW, int deviceH, bool viewporter);

// A point of the surface (surface-local, as wl_pointer tells it, off the surface during a drag) in
// layout coordinates: the monitor's box spread over the surface's configured size.
void SurfaceToLayout(const Rect& monitor, int logicalW, int logicalH, double sx, double sy, int& x, int& y);

// The picture reduced by nearest neighbour (4 bytes a pixel, top row first), for Way::Reduced.
void ReducePixels(const uint8_t* src, size_t srcStride, int srcW, int srcH, uint8_t* dst, size_t dstStride, int dstW, int dstH);

// A small cross centred on the device pixel (cx, cy), black edged in white, clipped to the picture
// (4 bytes a pixel, blue, green, red, alpha). `scale` makes it larger on dense monitors.
void DrawCross(uint8_t* px, size_t stride, int w, int h, int cx, int cy, int scale);

}  // namespace vxplat::wayland
