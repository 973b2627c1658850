// Unix stream socket with deadlines: poll before every send and receive, never a blocking call.
#include "unix_stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/poll_wait.h"

namespace vxplat {

void UnixStream::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// An open connection is closed first, so one object can be connected again and a failed attempt
// leaves it closed.
bool UnixStream::Connect(const std::string& path) {
    Close();
    sockaddr_un addr{};
    // Equality is refused as well, because the copy below takes the terminating zero: a 108-byte
    // sun_path holds 107 characters.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Close() may overwrite errno, which the caller reads to learn why connecting failed.
        const int error = errno;
        Close();
        errno = error;
        return false;
    }
    return true;
}

bool UnixStream::Wait(short events, double deadline) const {
    for (;;) {
        const double left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{m_fd, events, 0};
        // Rounded up: with 0.4 ms left, a plain cast would give poll 0 and spin until the
        // deadline. A timeout or a signal goes round again and measures the time left afresh.
        const int n = ::poll(&p, 1, int(left) + 1);
        // A hang-up or error counts as ready, so that the following send or recv reports it.
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool UnixStream::SendAll(const void* data, size_t size, double deadline) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        if (m_fd < 0 || !Wait(POLLOUT, deadline)) return false;
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

ssize_t UnixStream::ReceiveSome(void* data, size_t size, double deadline) {
    for (;;) {
        if (m_fd < 0 || !Wait(POLLIN, deadline)) return -1;
        const ssize_t n = ::recv(m_fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n < 0 ? -1 : n;
    }
}

bool UnixStream::ReceiveAll(void* data, size_t size, double deadline) {
    char* p = static_cast<char*>(data);
    while (size) {
        // The deadline is absolute, so all the pieces share one time limit however many arrive.
        const ssize_t n = ReceiveSome(p, size, deadline);
        if (n <= 0) return false;  // the peer has gone, or the time is up
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace vxplat
