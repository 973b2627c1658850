// The selection's rules: a click takes a window (or a monitor), a drag a rectangle, keys do both.
#include "selection.h"

#include <algorithm>
#include <cstdlib>

namespace vxplat::select {

namespace {

// Left and top belong to the rectangle, right and bottom do not, so a point on the edge between
// two monitors falls on exactly one of them.
bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

Selection::Selection(Mode mode, std::vector<Monitor> monitors, std::vector<Candidate> topmostFirst)
    : m_mode(mode), m_monitors(std::move(monitors)), m_windows(std::move(topmostFirst)) {
    // Reads the member, since the parameter has been moved from.
    if (!m_monitors.empty()) {
        // The pointer starts in the middle of the first monitor until the first event says where it is.
        const Rect& r = m_monitors.front().area;
        m_x = (r.left + r.right) / 2;
        m_y = (r.top + r.bottom) / 2;
    }
}

// The list may come after the overlay is up. The version moves only if the new windows change what
// is lit under the resting pointer, so a list that changes nothing there causes no repaint.
void Selection::SetCandidates(std::vector<Candidate> topmostFirst) {
    const Rect before = Highlight();
    m_windows = std::move(topmostFirst);
    if (!Same(before, Highlight())) Changed();
}

const Candidate* Selection::WindowAt(int x, int y) const {
    for (const Candidate& c : m_windows)
        if (Inside(c.frame, x, y)) return &c;
    return nullptr;
}

const Monitor* Selection::MonitorAt(int x, int y) const {
    for (const Monitor& m : m_monitors)
        if (Inside(m.area, x, y)) return &m;
    return nullptr;
}

// Anchor and free corner may lie either way round: (500, 400) and (300, 450) give 300..500 x
// 400..450.
Rect Selection::Dragged() const {
    Rect r{std::min(m_ax, m_cx), std::min(m_ay, m_cy), std::max(m_ax, m_cx), std::max(m_ay, m_cy)};
    // Within the monitors' bounding box: nothing lies beyond it.
    Rect box{};
    // The first monitor seeds the box; starting from the zero rectangle would pull the point (0,
    // 0) into layouts that do not reach it.
    for (size_t i = 0; i < m_monitors.size(); ++i) {
        const Rect& a = m_monitors[i].area;
        box = i ? Rect{std::min(box.left, a.left), std::min(box.top, a.top), std::max(box.right, a.right),
                       std::max(box.bottom, a.bottom)}
                : a;
    }
    if (!m_monitors.empty())
        r = {std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right), std::min(r.bottom, box.bottom)};
    return r;
}

// A rectangle goes before a window, a window before a monitor. TakeAt tries window and monitor in
// the same order, so a click takes what is lit; change the two together.
Rect Selection::Highlight() const {
    if (m_dragging || m_keyRect) return Dragged();
    if (m_mode == Mode::Region) return {};
    if (const Candidate* c = WindowAt(m_x, m_y)) return c->frame;
    if (m_mode == Mode::Any)
        if (const Monitor* m = MonitorAt(m_x, m_y)) return m->area;
    return {};
}

std::string Selection::SizeText() const {
    const Rect r = Highlight();
    if (Empty(r)) return {};
    return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top);
}

void Selection::Move(int x, int y) {
    if (m_done || m_cancelled) return;
    const Rect before = Highlight();
    m_x = x;
    m_y = y;
    // The threshold holds for each axis alone: from (100, 100), a move to (102, 102) is still a
    // click, one to (103, 100) is a drag. Once begun, a drag stays one even when the pointer comes
    // back.
    if (m_pressed && !m_dragging && m_mode != Mode::Window &&
        (std::abs(x - m_ax) >= kDragThreshold || std::abs(y - m_ay) >= kDragThreshold))
        m_dragging = true;
    if (m_dragging) {
        m_cx = x;
        m_cy = y;
    }
    if (!Same(before, Highlight())) Changed();
}

void Selection::Press(int x, int y) {
    if (m_done || m_cancelled) return;
    // Runs while the button still counts as up, so the jump to the press point is not measured
    // against an old anchor and cannot start a drag.
    Move(x, y);
    m_pressed = true;
    m_keyRect = false;
    m_ax = m_cx = x;
    m_ay = m_cy = y;
    Changed();
}

void Selection::Release(int x, int y) {
    if (m_done || m_cancelled || !m_pressed) return;
    // The release point counts as a last move, so a drag is recognised even if no motion event
    // came between press and release.
    Move(x, y);
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        const Rect r = Dragged();
        // A straight drag is empty too: (100, 100) to (140, 100) is 40 wide and 0 high.
        if (!Empty(r)) {
            m_result = {Result::Kind::Region, 0, r};
            m_done = true;
        }
        // A drag back to where it began takes nothing: the selection goes on.
        Changed();
        return;
    }
    TakeAt(x, y);
    Changed();
}

bool Selection::TakeAt(int x, int y) {
    if (m_mode == Mode::Region) return false;
    if (const Candidate* c = WindowAt(x, y)) {
        m_result = {Result::Kind::Window, c->window, c->frame};
        m_done = true;
        return true;
    }
    // The desktop under the pointer: its monitor where anything may be taken; nothing where only
    // windows may (the user goes on to a window).
    if (m_mode == Mode::Any)
        if (const Monitor* m = MonitorAt(x, y)) {
            m_result = {Result::Kind::Monitor, 0, m->area};
            m_done = true;
            return true;
        }
    return false;
}

void Selection::OnKey(Key key, bool shift) {
    if (m_done || m_cancelled) return;
    if (key == Key::Escape) {
        Cancel();
        return;
    }
    if (key == Key::Return) {
        const Rect r = Dragged();
        // An empty rectangle falls through to TakeAt. In Mode::Any, Shift+Right three times gives
        // 3 x 0, so Return takes the window or monitor under the pointer.
        if ((m_keyRect || m_dragging) && m_mode != Mode::Window && !Empty(r)) {
            m_result = {Result::Kind::Region, 0, r};
            m_done = true;
            Changed();
            return;
        }
        if (TakeAt(m_x, m_y)) Changed();
        return;
    }
    const int dx = key == Key::Left ? -1 : key == Key::Right ? 1 : 0;
    const int dy = key == Key::Up ? -1 : key == Key::Down ? 1 : 0;
    // The pointer stays on the monitors.
    if (!MonitorAt(m_x + dx, m_y + dy)) return;
    if (shift && m_mode != Mode::Window) {
        // The first Shift+arrow sets the anchor at the pointer, before the step. During a mouse
        // drag the anchor stays, and the key moves that drag's free corner.
        if (!m_keyRect && !m_dragging) {
            m_keyRect = true;
            m_ax = m_cx = m_x;
            m_ay = m_cy = m_y;
        }
        m_cx += dx;
        m_cy += dy;
    }
    const Rect before = Highlight();
    m_x += dx;
    m_y += dy;
    m_warp = true;
    // With Shift the free corner has already moved when `before` is read, so the comparison would
    // miss the change; hence the test of `shift`.
    if (shift || !Same(before, Highlight())) Changed();
}

void Selection::Cancel() {
    // A result already taken stands: cancelling after it changes nothing.
    if (m_done || m_cancelled) return;
    m_cancelled = true;
    Changed();
}

bool Selection::TakePointerWarp() {
    const bool warp = m_warp;
    m_warp = false;
    return warp;
}

}  // namespace vxplat::select
