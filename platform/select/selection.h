// What the user points at on the frozen screen: the window under the pointer, a dragged rectangle,
// or the monitor under the pointer; fed with pointer and key events in layout coordinates, apart
// from any window system (the X11 and Wayland overlays feed it, the tests too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::select {

// What the user may take: anything (a click takes the window under the pointer, or the monitor
// where no window is; a drag a rectangle), only windows, or only rectangles.
enum class Mode { Any, Window, Region };

// A window the pointer can land on: its frame as the grab takes it, in layout coordinates.
struct Candidate {
    WindowId window = 0;
    Rect frame;
};

enum class Key { Left, Right, Up, Down, Return, Escape };

class Selection {
public:
    // `monitors`: the layout's monitors; `topmostFirst`: the windows the pointer can land on, the
    // topmost first (a window covers those after it).
    Selection(Mode mode, std::vector<Monitor> monitors, std::vector<Candidate> topmostFirst = {});

    void SetCandidates(std::vector<Candidate> topmostFirst);

    // Pointer events at (x, y) of the layout. Only the first button selects; any other cancels.
    void Move(int x, int y);
    void Press(int x, int y);
    void Release(int x, int y);
    void OtherButton() { Cancel(); }
    // Arrows move the pointer by one pixel, with Shift they move the dragged rectangle's free corner
    // (starting one at the pointer); Return takes what is highlighted, Escape cancels.
    void OnKey(Key key, bool shift);
    void Cancel();  // also: the overlay lost its output

    struct Result {
        enum class Kind { Window, Region, Monitor } kind = Kind::Region;
        WindowId window = 0;  // Kind::Window
        Rect area;            // the window's frame, the rectangle or the monitor, in layout coordinates
    };
    bool Done() const { return m_done; }
    bool Cancelled() const { return m_cancelled; }
    const Result& Taken() const { return m_result; }

    // What the overlay shows: the rectangle lit (empty: none), its size as text ("640 x 480"), and
    // the pointer where the keys have moved it. Version() changes whenever any of these does.
    Rect Highlight() const;
    std::string SizeText() const;
    int PointerX() const { return m_x; }
    int PointerY() const { return m_y; }
    uint64_t Version() const { return m_version; }
    // True once after the keys moved the pointer: the overlay moves the real pointer there.
    bool TakePointerWarp();

private:
    const Candidate* WindowAt(int x, int y) const;
    const Monitor* MonitorAt(int x, int y) const;
    Rect Dragged() const;
    bool TakeAt(int x, int y);  // a click: false when it takes nothing (the selection goes on)
    void Changed() { ++m_version; }

    Mode m_mode;
    std::vector<Monitor> m_monitors;
    std::vector<Candidate> m_windows;
    int m_x = 0, m_y = 0;
    bool m_pressed = false, m_dragging = false;
    bool m_keyRect = false;      // a rectangle grown with Shift+arrows
    int m_ax = 0, m_ay = 0;      // the rectangle's anchor (where the drag began)
    int m_cx = 0, m_cy = 0;      // its free corner
    bool m_done = false, m_cancelled = false, m_warp = false;
    Result m_result;
    uint64_t m_version = 1;
};

// The smallest drag, in layout pixels, that makes a rectangle: a press and release closer than
// this is a click.
constexpr int kDragThreshold = 3;

}  // namespace vxplat::select
