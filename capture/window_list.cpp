// The dialog's list walk: processes, their first module, their visible windows.
#include "window_list.h"

#include "capture/enumerators.h"

std::vector<ListedWindow> ListCaptureWindows(vxplat::IWindowSystem& system, vxplat::WindowId own, size_t limit,
                                             vxplat::ProcessId ownProcess) {
    std::vector<ListedWindow> rows;
    system.ForgetSnapshot();
    CProcessEnumerator processes(system);
    for (uint32_t pid = processes.First(); pid; pid = processes.Next()) {
        if (pid == ownProcess) continue;  // a grab of our own window would show what lies behind it
        // The module gate is asked only of a process that has windows (from the walk's snapshot),
        // and of its first module only: the list is the same, and most processes own none, while
        // reading all of a process's modules costs the system a listing of its whole address space.
        CProcessWindowEnumerator windows(pid, 1024, system);
        vxplat::WindowId first = windows.First();
        if (!first) continue;
        CModuleEnumerator modules(pid, system);
        if (!modules.FirstOnly()) continue;
        for (vxplat::WindowId w = first; w; w = windows.Next()) {
            if (w == own || rows.size() >= limit) continue;
            std::string title = system.GetWindowText(w);
            if (title == "Program Manager" || title.empty()) continue;
            rows.push_back({w, pid, std::move(title)});
        }
    }
    // Windows no process claims, where the desktop has such (it tells no process of a native window).
    if (system.ListsWindowsWithoutProcess()) {
        system.EnumWindows([&](vxplat::WindowId w) {
            if (w == own || rows.size() >= limit) return rows.size() < limit;
            if (!(system.GetWindowStyle(w) & vxplat::kStyleVisible) || system.GetWindowProcessId(w) != 0) return true;
            std::string title = system.GetWindowText(w);
            if (!title.empty()) rows.push_back({w, 0, std::move(title)});
            return true;
        });
    }
    return rows;
}
