// sway's IPC socket: blocking requests with a deadline on every read and write.
#include "ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vxplat::sway {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// sway's whole tree with a few hundred windows is well below this; more is not a reply of sway's.
constexpr uint32_t kMaxReply = 64u << 20;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WaitFd(int fd, short events, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

Ipc::~Ipc() { Close(); }

void Ipc::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool Ipc::Connect(const std::string& path) {
    Close();
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    return true;
}

bool Ipc::WriteAll(const void* data, size_t size, int64_t deadline) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        if (!WaitFd(m_fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Ipc::ReadAll(void* data, size_t size, int64_t deadline) {
    char* p = static_cast<char*>(data);
    while (size) {
        if (!WaitFd(m_fd, POLLIN, deadline)) return false;
        const ssize_t n = ::recv(m_fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;  // the compositor has gone
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool Ipc::Request(IpcType type, const std::string& payload, std::string& reply, int timeoutMs) {
    if (m_fd < 0) return false;
    const int64_t deadline = NowMs() + timeoutMs;
    char header[14];
    std::memcpy(header, kMagic, 6);
    const uint32_t length = uint32_t(payload.size()), code = uint32_t(type);
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &code, 4);
    if (!WriteAll(header, sizeof header, deadline) || !WriteAll(payload.data(), payload.size(), deadline)) {
        Close();
        return false;
    }
    // Events are not subscribed to, so the next message is the reply.
    char in[14];
    uint32_t replyLength = 0, replyType = 0;
    if (!ReadAll(in, sizeof in, deadline) || std::memcmp(in, kMagic, 6) != 0) {
        Close();
        return false;
    }
    std::memcpy(&replyLength, in + 6, 4);
    std::memcpy(&replyType, in + 10, 4);
    if (replyType != code || replyLength > kMaxReply) {
        Close();
        return false;
    }
    reply.assign(replyLength, '\0');
    if (!ReadAll(reply.data(), replyLength, deadline)) {
        Close();
        return false;
    }
    return true;
}

}  // namespace vxplat::sway
