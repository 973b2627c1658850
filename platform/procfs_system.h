// The process side every back end shares: processes and their modules from /proc.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/procfs.h"

namespace vxplat {

// A title as the window list takes it: at most 255 bytes, cut before a whole UTF-8 character.
inline std::string ListTitle(std::string title) {
    if (title.size() > 255) {
        size_t n = 255;
        while (n > 0 && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
        title.resize(n);
    }
    return title;
}

class ProcfsSystem : public IWindowSystem {
public:
    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* ret) override { return procfs::EnumProcesses(ids, bytes, ret); }
    ProcessHandle OpenProcess(ProcessId pid) override { return procfs::OpenProcess(pid); }
    bool EnumProcessModules(ProcessHandle h, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        return procfs::EnumProcessModules(h, m, bytes, needed);
    }
    ModuleHandle FirstProcessModule(ProcessHandle h) override { return procfs::FirstModule(h); }
    void CloseHandle(ProcessHandle h) override { procfs::CloseHandle(h); }
};

}  // namespace vxplat
