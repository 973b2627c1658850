// A window system staged in memory, for what a real desktop cannot stage (1024 processes,
// 1030 windows of one process) and for checking the enumerators' walks.
#pragma once

#include <map>
#include <vector>

#include "platform/platform.h"

namespace vxplat {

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
    ProcessHandle OpenProcess(ProcessId pid) override {
        if (!modules.count(pid)) return kNoHandle;
        ++openHandles;
        return int(pid);
    }
    bool EnumProcessModules(ProcessHandle h, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        ++moduleListReads;
        const auto& list = modules.at(ProcessId(h));
        for (size_t i = 0; i < list.size() && (i + 1) * sizeof(ModuleHandle) <= bytes; ++i) m[i] = list[i];
        *needed = uint32_t(list.size() * sizeof(ModuleHandle));
        return true;
    }
    void CloseHandle(ProcessHandle) override { --openHandles; }
    void EnumWindows(const std::function<bool(WindowId)>& cb) override {
        ++walks;
        for (const Window& w : windows)
            if (!cb(w.id)) break;
    }
    void ForgetSnapshot() override {}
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
    bool GetWindowPlacement(WindowId, WindowPlacement&) override { return false; }
    void ActivateWindow(WindowId) override {}
    void ShowWindow(WindowId, int) override {}
    void MoveToTopLeft(WindowId) override {}
    void MaximizedSize(int& cx, int& cy) override { cx = 1280, cy = 800; }
    void WaitHidden(WindowId, uint32_t) override {}
    bool GrabWindow(WindowId, int, int, Grab&) override { return false; }
    void Sleep(uint32_t) override {}
};

}  // namespace vxplat
