// What every Wayland compositor's back end (sway, wayfire, Hyprland, wlroots compositors, KWin)
// tells of a window, as one record, and the part of the platform interface that follows from the
// records alone: the walk and its snapshot, the questions asked of a window, its placement and
// rectangles, the active window and the waits. Each back end reads its compositor into records
// (Read) and carries out its own actions.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "platform/poll_wait.h"
#include "platform/procfs_system.h"

namespace vxplat {

// One window as the compositor tells it. A list of records stands in stacking order, topmost first,
// as far as the compositor tells one.
struct WindowRecord {
    WindowId id = 0;
    ProcessId pid = 0;        // 0 where the compositor does not tell it
    std::string title;        // UTF-8, as the compositor has it
    Rect frame;               // the window as seen (frame and caption included), in layout coordinates
    Rect client;              // the program's own area (the frame where the compositor does not tell it apart)
    int state = kShowNormal;  // kShowNormal, kShowMinimized or kShowMaximized
    bool shown = true;        // on the screen as the back end counts it: WaitHidden waits until it is not
    bool active = false;      // the compositor marks it active (it has the focus)
};

class RecordSystem : public ProcfsSystem {
public:
    void EnumWindows(const std::function<bool(WindowId)>& callback) override;
    void ForgetSnapshot() override { m_snapshotTaken = false; }
    uint32_t GetWindowStyle(WindowId w) override;  // minimised windows count as on X11
    ProcessId GetWindowProcessId(WindowId w) override;
    std::string GetWindowText(WindowId w) override;
    bool IsWindow(WindowId w) override;
    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override;
    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override;
    WindowId GetActiveWindow() override;
    void WaitHidden(WindowId w, uint32_t timeoutMs) override;
    // A window not shown is on another desktop, unless minimised (its restore brings it back here).
    bool OnCurrentDesktop(WindowId w) override;
    void Sleep(uint32_t ms) override;
    std::string GetProcessName(ProcessId pid) override { return procfs::ProcessName(pid); }

protected:
    // Whether a walk reads the compositor afresh or takes a reading of the moment (see Moment).
    enum class Walk { Afresh, WithinMoment };
    // `name` names the back end's waits in VANTIX_TRACE_WAITS's lines.
    RecordSystem(const char* name, Walk walk) : m_name(name), m_walk(walk) {}

    // The compositor's windows, topmost first; false when it does not answer. Every reading goes
    // through here and the moment, so what a back end keeps of its last reading (its own fuller
    // records) is what Now() stands for.
    virtual bool Read(std::vector<WindowRecord>& out) = 0;

    // The windows as the compositor has them now (read within the moment); none when it does not answer.
    virtual const std::vector<WindowRecord>& Now();
    // Reads the compositor now, the moment's reading from then on; false when it did not answer.
    bool ReadAfresh();
    // The next look reads the compositor afresh (after an action, a grab, a sleep).
    void Drop() { m_now.Drop(); }

    // The window `w` from the walk's snapshot (when `fromSnapshot` and there is one), else as now.
    virtual bool Find(WindowId w, WindowRecord& out, bool fromSnapshot);
    bool SnapshotTaken() const { return m_snapshotTaken; }
    // The topmost window of this process now: our own window, where the compositor does not tell
    // the X ids of XWayland windows; 0 when there is none.
    WindowId OwnWindow();
    // Sets the walk's snapshot (a back end that lists fewer windows than it reads).
    void TakeSnapshot(std::vector<WindowRecord> records);

    // Polls `done`, each look at the compositor read afresh.
    template <class Done>
    bool WaitFor(Done done, double timeoutMs, std::source_location at = std::source_location::current()) {
        return PollAfresh(m_name, m_now, done, timeoutMs, at);
    }

private:
    const char* m_name;
    Walk m_walk;
    std::vector<WindowRecord> m_snapshot;
    bool m_snapshotTaken = false;
    Moment<std::vector<WindowRecord>> m_now;  // what the compositor told last (see Moment)
};

}  // namespace vxplat
