// Enumerators of processes, of a process's modules and of the visible top-level windows of a
// process, over the platform layer. Each lives on the caller's stack for one walk.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

class CProcessEnumerator {
public:
    explicit CProcessEnumerator(vxplat::IWindowSystem& system = vxplat::System()) : m_system(system) {}
    // Reads the process list (again into a larger array while it fills the array) and hands out the
    // second id reported: the first is never handed out. 0 when there is none.
    uint32_t First();
    uint32_t Next();

private:
    vxplat::IWindowSystem& m_system;
    std::unique_ptr<uint32_t[]> m_pIds;
    uint32_t m_nCount = 0;
    uint32_t m_nNext = 0xFFFFFFFF;
};

class CModuleEnumerator {
public:
    explicit CModuleEnumerator(uint32_t processId, vxplat::IWindowSystem& system = vxplat::System());
    ~CModuleEnumerator();
    CModuleEnumerator(const CModuleEnumerator&) = delete;
    CModuleEnumerator& operator=(const CModuleEnumerator&) = delete;
    // The first module, 0 when the process cannot be opened or has none.
    vxplat::ModuleHandle First();
    // The same without listing the others (0 as for First): whether the process has a module.
    vxplat::ModuleHandle FirstOnly();

private:
    vxplat::IWindowSystem& m_system;
    vxplat::ProcessHandle m_hProcess;
    std::unique_ptr<vxplat::ModuleHandle[]> m_pModules;
    uint32_t m_nCount = 0;
    uint32_t m_nNext = 0xFFFFFFFF;
};

class CWindowEnumerator {
public:
    explicit CWindowEnumerator(uint32_t capacity, vxplat::IWindowSystem& system = vxplat::System());
    virtual ~CWindowEnumerator() = default;
    // Collects the accepted top-level windows (once in the enumerator's life), in stacking order,
    // keeping the first `capacity`; returns the first, 0 when none.
    vxplat::WindowId First();
    vxplat::WindowId Next();

protected:
    bool OnEnumWindow(vxplat::WindowId window);
    virtual bool Accept(vxplat::WindowId) { return true; }
    vxplat::IWindowSystem& m_system;

private:
    std::unique_ptr<vxplat::WindowId[]> m_pWindows;
    uint32_t m_nCapacity;
    uint32_t m_nCount = 0;
    uint32_t m_nNext = 0;
};

// The visible top-level windows of one process.
class CProcessWindowEnumerator : public CWindowEnumerator {
public:
    CProcessWindowEnumerator(uint32_t processId, uint32_t capacity, vxplat::IWindowSystem& system = vxplat::System())
        : CWindowEnumerator(capacity, system), m_dwProcessId(processId) {}

protected:
    bool Accept(vxplat::WindowId window) override;

private:
    uint32_t m_dwProcessId;
};
