// /proc: the process list, the module gate and module lists.
#include "procfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vxplat::procfs {

constexpr const char* kProcRoot = "/proc";

bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesReturned) {
    if (!ids || !bytesReturned) return false;
    DIR* dir = opendir(kProcRoot);
    if (!dir) return false;
    const uint32_t capacity = bytes / sizeof(uint32_t);
    uint32_t n = 0;
    // The idle pseudo-process comes first, as the process list always starts with it.
    if (n < capacity) ids[n++] = 0;
    while (dirent* e = readdir(dir)) {
        if (n >= capacity) break;
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!*e->d_name || *end || pid == 0 || pid > UINT32_MAX) continue;
        ids[n++] = uint32_t(pid);
    }
    closedir(dir);
    *bytesReturned = n * sizeof(uint32_t);
    return true;
}

ProcessHandle OpenProcess(ProcessId pid) {
    if (pid == 0) return kNoHandle;
    const std::string path = std::string(kProcRoot) + "/" + std::to_string(pid) + "/maps";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kNoHandle : fd;
}

bool EnumProcessModules(ProcessHandle process, ModuleHandle* modules, uint32_t bytes, uint32_t* bytesNeeded) {
    if (process < 0 || !bytesNeeded) return false;
    thread_local std::string text;  // reused: the list refresh reads every process's map in turn
    text.clear();
    char buf[16384];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(process, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;  // the process went away, or the read is refused
        if (n == 0) break;
        text.append(buf, size_t(n));
        at += n;  // a /proc sequence file hands out about a page a read: go on to its end
    }
    // Lines are "start-end perms offset dev inode path"; a file's mappings usually stand together.
    std::unordered_set<std::string_view> seen;
    std::string_view last;
    uint32_t count = 0;
    const uint32_t capacity = bytes / sizeof(ModuleHandle);
    const std::string_view all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        if (eol == std::string_view::npos) eol = all.size();
        const std::string_view line = all.substr(pos, eol - pos);
        const size_t start = pos;
        pos = eol + 1;
        const size_t slash = line.find('/');
        if (slash == std::string_view::npos) continue;  // anonymous, heap, stack, vdso
        const std::string_view file = line.substr(slash);
        if (file == last || !seen.insert(file).second) continue;
        last = file;
        if (count < capacity && modules) modules[count] = std::strtoull(text.c_str() + start, nullptr, 16);
        ++count;
    }
    *bytesNeeded = count * sizeof(ModuleHandle);
    return true;
}

ModuleHandle FirstModule(ProcessHandle process) {
    if (process < 0) return 0;
    // A large process's map runs to tens of kilobytes, each line formatted by the kernel as it is
    // read: the first file's line is usually in the first page.
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(process, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        text.append(buf, size_t(n));
        at += n;
        size_t pos = 0;
        for (size_t eol; (eol = text.find('\n', pos)) != std::string::npos; pos = eol + 1)
            if (text.find('/', pos) < eol) return std::strtoull(text.c_str() + pos, nullptr, 16);
        text.erase(0, pos);  // a line cut by the read waits for its end
    }
}

void CloseHandle(ProcessHandle process) {
    if (process >= 0) ::close(process);
}

std::string ProcessName(ProcessId pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return {};
    std::string name(buf, size_t(n));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace vxplat::procfs
