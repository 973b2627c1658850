// The platform interface's questions answered from a compositor's window records.
#include "compositor_windows.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace vxplat {

// The first walk fills the snapshot and later walks repeat it until ForgetSnapshot, so the list a
// caller walks stays the same while it asks about each window.
void RecordSystem::EnumWindows(const std::function<bool(WindowId)>& callback) {
    if (!m_snapshotTaken) {
        // Without this drop, Now() could hand back a reading made before the walk; a back end
        // built with WithinMoment accepts that and saves a query.
        if (m_walk == Walk::Afresh) m_now.Drop();
        TakeSnapshot(Now());
    }
    const std::vector<WindowRecord> order = m_snapshot;  // a copy: the callback may take a new snapshot
    for (const WindowRecord& r : order)
        if (!callback(r.id)) break;
}

void RecordSystem::TakeSnapshot(std::vector<WindowRecord> records) {
    m_snapshot = std::move(records);
    m_snapshotTaken = true;
}

// Being in the records is enough to count as visible: r.shown is not looked at, and 0 means the
// window was not found.
uint32_t RecordSystem::GetWindowStyle(WindowId w) {
    WindowRecord r;
    return Find(w, r, true) ? kStyleVisible : 0;
}

ProcessId RecordSystem::GetWindowProcessId(WindowId w) {
    WindowRecord r;
    return Find(w, r, true) ? r.pid : 0;
}

std::string RecordSystem::GetWindowText(WindowId w) {
    WindowRecord r;
    return Find(w, r, true) ? ListTitle(r.title) : std::string();
}

// Asks the present, not the snapshot: a window closed since the walk still has its title there but
// is no window here.
bool RecordSystem::IsWindow(WindowId w) {
    WindowRecord r;
    return Find(w, r, false);
}

bool RecordSystem::GetWindowPlacement(WindowId w, WindowPlacement& p) {
    WindowRecord r;
    if (!Find(w, r, false)) return false;
    p.showCmd = r.state;
    p.normalPosition = r.frame;
    return true;
}

bool RecordSystem::GetWindowRects(WindowId w, Rect& visible, Rect& client) {
    WindowRecord r;
    if (!Find(w, r, false)) return false;
    visible = r.frame;
    client = r.client;
    return true;
}

WindowId RecordSystem::GetActiveWindow() {
    for (const WindowRecord& r : Now())
        if (r.active) return r.id;
    return 0;
}

// A window that has gone counts as hidden too. The wait's result is dropped, so the caller cannot
// tell a timeout from success.
void RecordSystem::WaitHidden(WindowId w, uint32_t timeoutMs) {
    if (!w) return;
    WaitFor([&] {
        WindowRecord r;
        return !Find(w, r, false) || !r.shown;
    }, timeoutMs);
}

// An unknown window counts as here. With shown false, kShowMinimized gives true and kShowNormal
// gives false.
bool RecordSystem::OnCurrentDesktop(WindowId w) {
    WindowRecord r;
    return !Find(w, r, true) || r.shown || r.state == kShowMinimized;
}

void RecordSystem::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // The reading held from before the sleep may no longer be true after it.
    m_now.Drop();
}

const std::vector<WindowRecord>& RecordSystem::Now() {
    return m_now.Get([&](std::vector<WindowRecord>& v) { return Read(v); });
}

// Dropping first makes Get call Read, whose answer is caught in `read` on the way through.
bool RecordSystem::ReadAfresh() {
    bool read = false;
    m_now.Drop();
    m_now.Get([&](std::vector<WindowRecord>& v) { return read = Read(v); });
    return read;
}

// Before the first walk there is no snapshot, so even a snapshot lookup reads the present.
bool RecordSystem::Find(WindowId w, WindowRecord& out, bool fromSnapshot) {
    return FindIn(fromSnapshot && m_snapshotTaken ? m_snapshot : Now(), out, [&](const WindowRecord& r) { return r.id == w; });
}

WindowId RecordSystem::OwnWindow() {
    for (const WindowRecord& r : Now())
        if (r.pid == uint32_t(::getpid())) return r.id;
    return 0;
}

}  // namespace vxplat
