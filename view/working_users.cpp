// Shared locks on the working folder; an exclusive one, taken without waiting, means "the last user".
#include "working_users.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The current folder opened for locking, with its identity; -1 when it cannot be opened.
int OpenCurrentFolder(dev_t& dev, ino_t& ino) {
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        dev = st.st_dev;
        ino = st.st_ino;
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

bool LockWithin(int fd, int how, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd, how | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

CWorkingFolderUsers::~CWorkingFolderUsers() {
    if (m_fd >= 0) ::close(m_fd);
}

void CWorkingFolderUsers::Join() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = OpenCurrentFolder(m_dev, m_ino);
    // A copy that is deleting its picture here holds the lock exclusively for a moment.
    if (m_fd >= 0 && !LockWithin(m_fd, LOCK_SH, std::chrono::milliseconds(2000))) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CWorkingFolderUsers::Follow() {
    struct stat st {};
    if (m_fd >= 0 && ::stat(".", &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino) return;
    Join();
}

bool CWorkingFolderUsers::DeleteIfLast(const char* file) {
    dev_t dev = 0;
    ino_t ino = 0;
    struct stat st {};
    // Our own lock, when it is on the current folder; else the folder opened afresh.
    if (m_fd < 0 || ::stat(".", &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = OpenCurrentFolder(dev, ino);
        m_dev = dev;
        m_ino = ino;
    }
    // Exclusive without waiting: granted only when no other copy holds the folder. The picture is
    // deleted under it, so that a copy starting meanwhile waits in Join until it is done. Where the
    // folder cannot be locked at all (a file system without such locks), it is deleted as always.
    bool last = true;
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) last = errno != EWOULDBLOCK;
    if (last) std::remove(file);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return last;
}

CWorkingFolderUsers& WorkingFolderUsers() {
    static CWorkingFolderUsers users;
    return users;
}
