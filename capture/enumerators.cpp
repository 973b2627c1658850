// The enumerators' list reads and walks.
#include "enumerators.h"

using vxplat::ModuleHandle;
using vxplat::WindowId;

// Reads the whole id list into the array, then hands out its first entry through Next(). A return
// of 0 means the read failed or there is nothing to hand out.
uint32_t CProcessEnumerator::First() {
    m_nNext = 0xFFFFFFFF;
    m_nCount = 0;
    uint32_t capacity = 1024;
    for (;;) {
        m_pIds.reset(new uint32_t[capacity]);
        uint32_t returned = 0;
        if (!m_system.EnumProcesses(m_pIds.get(), capacity * sizeof(uint32_t), &returned)) {
            m_nCount = 0;
            return 0;
        }
        m_nNext = 1;  // the first id reported is never handed out
        m_nCount = returned / sizeof(uint32_t);
        // A full array can't be told from a cut-off list, so only a count below capacity ends the
        // loop: 1024 ids in 1024 entries cause a second read with 2048.
        if (m_nCount < capacity) break;
        capacity *= 2;  // the list may be longer than the array: read it again
    }
    return Next();
}

// 0 marks the end of the walk; a failed First() leaves the count at 0, so this returns 0 then too.
uint32_t CProcessEnumerator::Next() {
    if (m_pIds && m_nNext < m_nCount) return m_pIds[m_nNext++];
    return 0;
}

CModuleEnumerator::CModuleEnumerator(uint32_t processId, vxplat::IWindowSystem& system)
    : m_system(system), m_hProcess(system.OpenProcess(processId)) {}

// The handle opened in the constructor serves every walk and is closed only if the opening
// succeeded.
CModuleEnumerator::~CModuleEnumerator() {
    if (m_hProcess != vxplat::kNoHandle) m_system.CloseHandle(m_hProcess);
}

ModuleHandle CModuleEnumerator::First() {
    m_nCount = 0;
    m_nNext = 0xFFFFFFFF;
    m_pModules.reset();
    if (m_hProcess == vxplat::kNoHandle) return 0;
    uint32_t capacity = 1024;
    for (;;) {
        m_pModules.reset(new ModuleHandle[capacity]);
        uint32_t needed = 0;
        if (!m_system.EnumProcessModules(m_hProcess, m_pModules.get(), capacity * sizeof(ModuleHandle), &needed)) {
            m_nCount = 0;
            return 0;
        }
        m_nNext = 0;
        m_nCount = needed / sizeof(ModuleHandle);
        if (m_nCount < capacity) break;
        // The count comes from the needed size, which may exceed the array: 1500 modules against
        // 1024 entries give a new capacity of 2524.
        capacity = m_nCount + 1024;  // read again into an array with room for the whole list
    }
    return m_nNext < m_nCount ? m_pModules[m_nNext++] : 0;
}

// Leaves the array and position of a walk begun with First() untouched.
ModuleHandle CModuleEnumerator::FirstOnly() {
    return m_hProcess == vxplat::kNoHandle ? 0 : m_system.FirstProcessModule(m_hProcess);
}

// A capacity of 0 still allocates one entry, but OnEnumWindow then stores nothing.
CWindowEnumerator::CWindowEnumerator(uint32_t capacity, vxplat::IWindowSystem& system)
    : m_system(system), m_pWindows(new WindowId[capacity ? capacity : 1]), m_nCapacity(capacity) {}

bool CWindowEnumerator::OnEnumWindow(WindowId window) {
    if (Accept(window) && m_nCount < m_nCapacity) m_pWindows[m_nCount++] = window;
    return true;  // windows past the capacity are dropped, the walk goes on to the end
}

// The walk completes before anything is returned, so Next() reads only stored windows.
WindowId CWindowEnumerator::First() {
    m_system.EnumWindows([this](WindowId w) { return OnEnumWindow(w); });
    m_nNext = 0;
    if (m_pWindows && m_nCount > 0) {
        m_nNext = 1;
        return m_pWindows[0];
    }
    return 0;
}

WindowId CWindowEnumerator::Next() {
    if (m_pWindows && m_nNext < m_nCount) return m_pWindows[m_nNext++];
    return 0;
}

bool CProcessWindowEnumerator::Accept(WindowId window) {
    if (!(m_system.GetWindowStyle(window) & vxplat::kStyleVisible)) return false;  // asked first
    return m_system.GetWindowProcessId(window) == m_dwProcessId;
}
