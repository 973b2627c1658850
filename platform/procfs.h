// Processes and their modules on /proc.
#pragma once

#include <string>

#include "platform.h"

namespace vxplat::procfs {


bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesReturned);
// Opens /proc/<pid>/maps: allowed exactly when the caller may read the process's memory.
ProcessHandle OpenProcess(ProcessId pid);
// The distinct mapped files in address order (the executable first), as start addresses.
bool EnumProcessModules(ProcessHandle process, ModuleHandle* modules, uint32_t bytes, uint32_t* bytesNeeded);
// The first mapped file's start address (0 where there is none), read no further than its line.
ModuleHandle FirstModule(ProcessHandle process);
void CloseHandle(ProcessHandle process);
// /proc/<pid>/comm without its newline; empty when the process has gone.
std::string ProcessName(ProcessId pid);

}  // namespace vxplat::procfs
