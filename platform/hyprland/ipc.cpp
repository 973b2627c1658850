// Hyprland's request socket: a fresh connection per request, every write and read bounded by one deadline.
#include "ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/poll_wait.h"

namespace vxplat::hyprland {

namespace {

// The client list of a few hundred windows is well below this; more is not a reply of Hyprland's.
constexpr size_t kMaxReply = 64u << 20;

bool WaitFd(int fd, short events, double deadline) {
    for (;;) {
        const double left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left) + 1);
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string SocketPath() {
    const char* sig = std::getenv("HYPRLAND_INSTANCE_SIGNATURE");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (!sig || !*sig || !run || !*run || std::strchr(sig, '/')) return {};
    return std::string(run) + "/hypr/" + sig + "/.socket.sock";
}

bool Ipc::Request(const std::string& request, std::string& reply, int timeoutMs) {
    reply.clear();
    if (m_gone) return false;
    const double deadline = NowMs() + timeoutMs;
    sockaddr_un addr{};
    if (m_path.empty() || m_path.size() >= sizeof addr.sun_path) {
        m_gone = true;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return false;
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A full backlog (EAGAIN) is a busy Hyprland; a refused or missing socket is a gone one.
        if (errno != EAGAIN && errno != EINTR) m_gone = true;
        return false;
    }
    const char* p = request.data();
    size_t size = request.size();
    while (size) {
        if (!WaitFd(s.fd, POLLOUT, deadline)) return Fail();
        const ssize_t n = ::send(s.fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Fail();
        p += n;
        size -= size_t(n);
    }
    char buf[65536];
    for (;;) {
        if (!WaitFd(s.fd, POLLIN, deadline)) return Fail();
        const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Fail();
        if (n == 0) break;  // Hyprland closes the connection after its reply
        if (reply.size() + size_t(n) > kMaxReply) return Fail();
        reply.append(buf, size_t(n));
    }
    return true;
}

}  // namespace vxplat::hyprland
