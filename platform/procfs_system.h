// The process side every back end shares: processes and their modules from /proc.
#pragma once

#include "platform/platform.h"
#include "platform/procfs.h"

namespace vxplat {

class ProcfsSystem : public IWindowSystem {
public:
    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* ret) override { return procfs::EnumProcesses(ids, bytes, ret); }
    ProcessHandle OpenProcess(ProcessId pid) override { return procfs::OpenProcess(pid); }
    bool EnumProcessModules(ProcessHandle h, ModuleHandle* m, uint32_t bytes, uint32_t* needed) override {
        return procfs::EnumProcessModules(h, m, bytes, needed);
    }
    void CloseHandle(ProcessHandle h) override { procfs::CloseHandle(h); }
};

}  // namespace vxplat
