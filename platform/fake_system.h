// A window system staged in memory, for what a real desktop cannot stage (1024 processes,
// 1030 windows of one process) and for checking the enumerators' walks.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat {

// Answers each query from the public lists as they stand at the time of the call, so a test stages
// a desktop by filling them and can change it midway. The counters tell how often the enumerators
// asked, and `steps` keeps the order of the capture's actions.
class FakeSystem : public IWindowSystem {
public:
    struct Window {
        WindowId id;
        ProcessId pid;
        bool visible;
        std::string title;
    };
    std::vector<ProcessId> processes;                 // as the system reports them, 0 first
    std::map<ProcessId, std::vector<ModuleHandle>> modules;  // missing: the process cannot be opened
    std::vector<Window> windows;                      // stacking order, topmost first
    bool failProcessList = false;
    int processListReads = 0, moduleListReads = 0, walks = 0, ownerQueries = 0, openHandles = 0;

    // Copies whole ids until the next would overrun `bytes`, and still returns true when the list
    // is cut. With 10 bytes two ids fit, since a third needs 12, and *ret is 8. On failure *ret is
    // left as it was.
    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* ret) override {
        ++processListReads;
        if (failProcessList) return false;
        uint32_t n = 0;
        for (ProcessId p : processes) {
            if ((n + 1) * sizeof(uint32_t) > bytes) break;
            ids[n++] = p;
        }
        *ret = n * sizeof(uint32_t);
        return true;
    }
    // The handle is the process id itself, which EnumProcessModules turns back into the map's key.
    // A refused open does not count, so openHandles returns to 0 once each handle given out is
    // closed.
    ProcessHandle OpenProcess(ProcessId pid) override {
        if (!modules.count(pid)) return kNoHandle;
        ++openHandles;
        return int(pid);
    }
    // *needed is the size of the whole list even when fewer modules fit, so a caller can see that
    // its buffer was short.
    bool EnumProcessModules(ProcessHandle h, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        ++moduleListReads;
        // at() throws for an id without an entry, so the handle must come from OpenProcess and the
        // entry must still be there.
        const auto& list = modules.at(ProcessId(h));
        for (size_t i = 0; i < list.size() && (i + 1) * sizeof(ModuleHandle) <= bytes; ++i) m[i] = list[i];
        *needed = uint32_t(list.size() * sizeof(ModuleHandle));
        return true;
    }
    void CloseHandle(ProcessHandle) override { --openHandles; }
    // The callback ends the walk by returning false. It must not add or close windows, as that
    // would invalidate the loop's iterators.
    void EnumWindows(const std::function<bool(WindowId)>& cb) override {
        ++walks;
        for (const Window& w : windows)
            if (!cb(w.id)) break;
    }
    void ForgetSnapshot() override {}
    // The pointer goes into `windows` and holds only until that list changes. Of two entries with
    // one id the topmost is found.
    const Window* Find(WindowId id) const {
        for (const Window& w : windows)
            if (w.id == id) return &w;
        return nullptr;
    }
    uint32_t GetWindowStyle(WindowId w) override { return Find(w) && Find(w)->visible ? kStyleVisible : 0; }
    ProcessId GetWindowProcessId(WindowId w) override {
        ++ownerQueries;
        return Find(w) ? Find(w)->pid : 0;
    }
    std::string GetWindowText(WindowId w) override { return Find(w) ? Find(w)->title : std::string(); }
    bool IsWindow(WindowId w) override { return Find(w) != nullptr; }
    // The capture's actions: each is recorded in `steps`, and `onStep` runs first (a test closes
    // the target there). Grabs give a pattern (blue x, green y, red 7) unless `grabFailure` is set.
    std::map<WindowId, WindowPlacement> placements;  // missing: normal at (10, 10), 100 x 50
    std::function<void(const std::string&)> onStep;
    std::vector<std::string> steps;
    GrabStatus grabFailure = GrabStatus::Ok;
    void Step(const char* name) {
        steps.push_back(name);
        // Runs after the name is recorded but before the calling action looks up its window, so
        // closing the target here already makes that same action fail.
        if (onStep) onStep(name);
    }
    void Close(WindowId id) {
        windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const Window& w) { return w.id == id; }), windows.end());
    }
    bool GetWindowPlacement(WindowId w, WindowPlacement& p) override {
        Step("placement");
        if (!Find(w)) return false;
        auto it = placements.find(w);
        p = it != placements.end() ? it->second : WindowPlacement{kShowNormal, {10, 10, 110, 60}};
        return true;
    }
    void ActivateWindow(WindowId) override { Step("activate"); }
    void ShowWindow(WindowId, int) override { Step("show"); }
    void MoveToTopLeft(WindowId) override { Step("move"); }
    void MaximizedSize(WindowId, int& cx, int& cy) override { cx = 1284, cy = 804; }
    void WaitHidden(WindowId, uint32_t) override { Step("hidden"); }
    // A closed window wins over `grabFailure`, and `g` is left untouched in both cases.
    GrabStatus GrabWindow(WindowId w, int width, int height, Grab& g) override {
        Step("grab");
        if (!Find(w)) return GrabStatus::WindowGone;
        if (grabFailure != GrabStatus::Ok) return grabFailure;
        g.width = uint32_t(width);
        g.height = uint32_t(height);
        g.bpp = 24;
        // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
        g.stride = (uint32_t(width) * 3 + 3) & ~3u;
        g.bits.assign(size_t(g.stride) * g.height, 0);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                uint8_t* p = g.bits.data() + size_t(y) * g.stride + x * 3;
                // The pattern wraps at 256, so column 300 has blue 44.
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 7;
            }
        return GrabStatus::Ok;
    }
    WindowId activeWindow = 0;
    std::map<ProcessId, std::string> processNames;
    bool Connected() override { return true; }
    WindowId GetActiveWindow() override { return activeWindow; }
    // Goes through GetWindowPlacement, so it also records a "placement" step and runs `onStep`.
    // The default placement gives visible (10, 10, 110, 60) and client (11, 30, 109, 59).
    bool GetWindowRects(WindowId w, Rect& visible, Rect& client) override {
        WindowPlacement p;
        if (!GetWindowPlacement(w, p)) return false;
        visible = p.normalPosition;
        client = {visible.left + 1, visible.top + 20, visible.right - 1, visible.bottom - 1};
        return true;
    }
    // Only the area's size counts: the pattern starts at 0 wherever the area lies.
    GrabStatus GrabArea(WindowId w, const Rect& area, Grab& g) override {
        return GrabWindow(w, area.right - area.left, area.bottom - area.top, g);
    }
    std::string GetProcessName(ProcessId pid) override {
        auto it = processNames.find(pid);
        return it == processNames.end() ? std::string() : it->second;
    }
    void Sleep(uint32_t) override { Step("sleep"); }

    // The screen: `monitors` as arranged; a grab of it gives, at the highest monitor scale, blue the
    // device column, green the row (both from the area's corner, modulo 256) and red 200.
    std::vector<Monitor> monitors;
    std::vector<Monitor> Monitors() override { return monitors; }
    GrabStatus GrabScreen(const Rect& area, Grab& g) override {
        Step("screen");
        // Starting at 1 covers an empty monitor list and keeps smaller scales from shrinking the
        // grab. With monitors at 1 and 1.5, an area of 200 x 100 gives 300 x 150 pixels.
        double scale = 1;
        for (const Monitor& m : monitors) scale = std::max(scale, m.scale);
        g.width = uint32_t((area.right - area.left) * scale);
        g.height = uint32_t((area.bottom - area.top) * scale);
        g.bpp = 24;
        g.stride = (g.width * 3 + 3) & ~3u;
        g.bits.assign(size_t(g.stride) * g.height, 0);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                // Rows are stored bottom-up, so the top row, y = 0, goes last in the buffer.
                uint8_t* p = g.bits.data() + size_t(g.height - 1 - y) * g.stride + x * 3;
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200;
            }
        return GrabStatus::Ok;
    }
};

}  // namespace vxplat
