// Whole-file reads and careful replacement of files (see file_io.h for the rules).
#include "file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace cxfile {

namespace {

// The system's reason, named. ENOENT means a missing folder when a file is made, a missing file
// when one is read.
CxStatus FromErrno(int e, bool reading = false) {
    switch (e) {
    case ENOSPC: return CxStatus::NoSpace;
    case EFBIG: return CxStatus::FileTooLarge;
    case EDQUOT: return CxStatus::QuotaExceeded;
    case EACCES:
    case EPERM: return CxStatus::NotWritable;
    case EROFS: return CxStatus::ReadOnlyFileSystem;
    case ETXTBSY: return CxStatus::FileBusy;
    case EISDIR: return CxStatus::IsAFolder;
    case ENOENT: return reading ? CxStatus::NotFound : CxStatus::NoFolder;
    case ENOTDIR: return CxStatus::NotAFolder;
    case ENAMETOOLONG: return CxStatus::NameTooLong;
    case ELOOP: return CxStatus::LinkLoop;
    case EIO: return CxStatus::DeviceError;
    case EEXIST: return CxStatus::AlreadyExists;
    default: return CxStatus::IoError;
    }
}

// A write past the file size limit (ulimit -f) must fail with EFBIG, not end the program.
void IgnoreFileSizeSignal() {
    static const bool once = (::signal(SIGXFSZ, SIG_IGN), true);
    (void)once;
}

// 0, or the errno of the failed write.
int WriteAllAt(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        p += w;
        n -= size_t(w);
        at += w;
    }
    return 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name finally stands for: symbolic links followed (also to a target that does not exist
// yet), so that the link itself is never replaced.
std::string FollowLinks(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) break;
        std::string target(buf, size_t(n));
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

// The process's file mode mask, read without changing it (setting and restoring it would let a
// file made meanwhile by another thread get no mask at all).
mode_t ProcessUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Rewrites an existing file in place: the new size is reserved first, and the old bytes are put back
// when the write fails after all.
CxStatus RewriteInPlace(const std::string& path, const uint8_t* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return FromErrno(e);
    }
    const off_t oldSize = st.st_size;
    std::vector<uint8_t> old(static_cast<size_t>(oldSize));
    for (size_t got = 0; got < old.size();) {
        ssize_t n = ::pread(fd, old.data() + got, old.size() - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return CxStatus::IoError;  // cannot keep a copy of what we would overwrite
        }
        got += size_t(n);
    }
    int e = 0;
    if (off_t(size) > oldSize) {
        e = ::posix_fallocate(fd, 0, off_t(size));
        if (e) {
            if (::ftruncate(fd, oldSize) != 0) { /* the reservation did not grow the file */ }
            ::close(fd);
            return FromErrno(e);
        }
    }
    e = WriteAllAt(fd, bytes, size, 0);
    if (!e && ::ftruncate(fd, off_t(size)) != 0) e = errno;
    if (e) {
        // Put the old content back; the space it needs is still ours.
        if (WriteAllAt(fd, old.data(), old.size(), 0) == 0 && ::ftruncate(fd, oldSize) != 0) {}
        ::close(fd);
        return FromErrno(e);
    }
    return ::close(fd) == 0 ? CxStatus::Ok : FromErrno(errno);
}

// Writes a new file beside the old one and renames it over it.
CxStatus ReplaceBeside(const std::string& path, const struct stat* old, const uint8_t* bytes, size_t size) {
    std::string tmpl = FolderOf(path) + "/.vantix-save-XXXXXX";
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // Some file systems (/proc) refuse new files with "no such file" in a folder that exists.
        struct stat folder {};
        if (e == ENOENT && ::stat(FolderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return CxStatus::IoError;
        return FromErrno(e);
    }
    mode_t mode = 0666;
    if (old) {
        mode = old->st_mode & 07777;
    } else {
        mode &= ~ProcessUmask();
    }
    int e = WriteAllAt(fd, bytes, size, 0);
    if (!e && old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        // Keep the owner and group where we may (root, or a group we belong to).
        if (::fchown(fd, old->st_uid, old->st_gid) != 0 && ::fchown(fd, uid_t(-1), old->st_gid) != 0) {}
    }
    if (!e && ::fchmod(fd, mode) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (!e && ::rename(tmp.data(), path.c_str()) != 0) e = errno;
    if (e) ::unlink(tmp.data());
    return e ? FromErrno(e) : CxStatus::Ok;
}

}  // namespace

CxStatus ReadWhole(const std::string& name, cxpool::Buffer& data, size_t& size, uint64_t maxBytes) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno, true);
    struct stat st {};
    CxStatus status = CxStatus::Ok;
    if (::fstat(fd, &st) != 0) status = CxStatus::IoError;
    else if (S_ISDIR(st.st_mode)) status = CxStatus::IsAFolder;
    else if (!S_ISREG(st.st_mode)) status = CxStatus::IoError;
    else if (uint64_t(st.st_size) > maxBytes) status = CxStatus::BadSize;
    if (status == CxStatus::Ok) {
        size = size_t(st.st_size);
        data = cxpool::Acquire(size);
        if (!data) status = CxStatus::OutOfMemory;
        size_t got = 0;
        while (status == CxStatus::Ok && got < size) {
            ssize_t n = ::read(fd, data.get() + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) status = CxStatus::IoError;
            if (n <= 0) break;  // the file shrank under us: what we have is all there is
            got += size_t(n);
        }
        size = got;
    }
    ::close(fd);
    return status;
}

CxStatus Replace(const std::string& name, const uint8_t* bytes, size_t size) {
    IgnoreFileSizeSignal();
    if (name.empty()) return CxStatus::IoError;
    const std::string path = FollowLinks(name);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const int statError = exists ? 0 : errno;
    if (exists && S_ISDIR(st.st_mode)) return CxStatus::IsAFolder;
    // A file nobody may write stays as it is, also for root.
    if (exists && S_ISREG(st.st_mode) && !(st.st_mode & 0222)) return CxStatus::NotWritable;
    if (exists && S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) != 0) return FromErrno(errno);
    if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1 || ::access(FolderOf(path).c_str(), W_OK) != 0))
        return RewriteInPlace(path, bytes, size);
    if (!exists && statError != ENOENT) return FromErrno(statError);  // the path itself is wrong (too long, through a file)
    const CxStatus beside = ReplaceBeside(path, exists ? &st : nullptr, bytes, size);
    // A folder that refuses new files can still hold a writable file.
    if (beside == CxStatus::NotWritable && exists) return RewriteInPlace(path, bytes, size);
    return beside;
}

CxStatus CreateNew(const std::string& name, const uint8_t* bytes, size_t size) {
    IgnoreFileSizeSignal();
    if (name.empty()) return CxStatus::IoError;
    // Written whole beside it under a private name, then given the name with link(), which fails
    // when the name is taken meanwhile: a file of that name is never touched.
    std::string tmpl = FolderOf(name) + "/.vantix-save-XXXXXX";
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    int e = WriteAllAt(fd, bytes, size, 0);
    if (!e && ::fchmod(fd, 0666 & ~ProcessUmask()) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    bool linked = false;
    if (!e) {
        linked = ::link(tmp.data(), name.c_str()) == 0;
        if (!linked) e = errno;
    }
    ::unlink(tmp.data());
    if (e == EPERM || e == EOPNOTSUPP || e == EMLINK) {
        // A file system without hard links: the name taken first, exclusively, then filled.
        const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) return FromErrno(errno);
        e = WriteAllAt(out, bytes, size, 0);
        if (::close(out) != 0 && !e) e = errno;
        if (e) ::unlink(name.c_str());
    }
    return e ? FromErrno(e) : CxStatus::Ok;
}

bool HoldsExactly(const std::string& name, const uint8_t* bytes, size_t size) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == size;
    // Small pieces: a large fresh buffer would cost a page fault per page.
    constexpr size_t kChunk = 64 * 1024;
    const std::unique_ptr<uint8_t[]> chunk(same ? new uint8_t[kChunk] : nullptr);
    for (size_t at = 0; same && at < size;) {
        const ssize_t n = ::read(fd, chunk.get(), std::min(kChunk, size - at));
        if (n < 0 && errno == EINTR) continue;
        same = n > 0 && std::memcmp(chunk.get(), bytes + at, size_t(n)) == 0;
        at += n > 0 ? size_t(n) : 0;
    }
    ::close(fd);
    return same;
}

CxStatus Copy(const std::string& from, const std::string& to) {
    cxpool::Buffer data;
    size_t size = 0;
    const CxStatus st = ReadWhole(from, data, size, uint64_t(1) << 32);
    return st == CxStatus::Ok ? Replace(to, data.get(), size) : st;
}

bool CopyNew(int from, uint64_t size, const std::string& to) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    loff_t in = 0, out = 0;
    bool ok = true;
    while (ok && uint64_t(in) < size) {
        const ssize_t n = ::copy_file_range(from, &in, fd, &out, size_t(size - uint64_t(in)), 0);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace cxfile
